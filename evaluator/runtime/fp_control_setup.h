// FP_Control_Setup: held for the length of each floating or complex value
// operation; the target needs no change of the floating-point controls.
#ifndef EVALUATOR_RUNTIME_FP_CONTROL_SETUP_H
#define EVALUATOR_RUNTIME_FP_CONTROL_SETUP_H

class FP_Control_Setup {
public:
    FP_Control_Setup() {}
    ~FP_Control_Setup() {}
    FP_Control_Setup(const FP_Control_Setup&) = delete;
    FP_Control_Setup& operator=(const FP_Control_Setup&) = delete;
};

#endif
