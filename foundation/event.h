// CUL_Event: a unit of work posted to an event dispatcher and run once on the
// dispatcher's thread. The dispatcher owns and deletes it once it is posted.
#ifndef FOUNDATION_EVENT_H
#define FOUNDATION_EVENT_H

class CUL_Event {
public:
    // The owner, by which queued events are purged, is the event itself.
    CUL_Event() : owner_(this), purged_(0) {}
    explicit CUL_Event(void* owner) : owner_(owner), purged_(0) {}
    CUL_Event(const CUL_Event&) = delete;
    CUL_Event& operator=(const CUL_Event&) = delete;

    virtual void handle_it() = 0;
    virtual ~CUL_Event();

    void* owner() const { return owner_; }
    void setOwner(void* owner) { owner_ = owner; }

    // Set just before the event is deleted without having run, so that its
    // destructor can tell.
    bool purged() const { return purged_ != 0; }
    void setPurged() { purged_ = 1; }

private:
    void* owner_;
    unsigned char purged_;
};

#endif
