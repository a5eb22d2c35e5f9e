// EE_VxruiTypeDescriptor: the front end's descriptor of one run-time type,
// made once per TypeItem and shared; EE_VxruiTypeDescriptorTable makes and
// keeps them for one build, with the predefined and special types cached.
#ifndef EVALUATOR_COMPILER_EE_VXRUI_TYPE_DESCRIPTOR_H
#define EVALUATOR_COMPILER_EE_VXRUI_TYPE_DESCRIPTOR_H

#include "evaluator/compiler/ee_keyed_hash_table.h"
#include "evaluator/compiler/ee_type_descriptor.h"
#include "evaluator/types/type_item.h"

class EE_VxruiServices;

// One parameter type of a function descriptor.
struct EE_ParamType : EE_ArenaObject {
    EE_ParamType(EE_ParamType* next, EE_TypeDescriptor* type) : next(next), type(type) {}
    EE_ParamType* next;
    EE_TypeDescriptor* type;
};

class EE_VxruiTypeDescriptor : public EE_TypeDescriptor {
public:
    EE_VxruiTypeDescriptor(Kind kind, const TypeItem* type) : EE_TypeDescriptor(kind), type_(type) {}

    const TypeItem* typeItem() const { return type_; }
    // A function's parameters, the last first.
    EE_ParamType* parameters() const { return parameters_; }
    unsigned parameterCount() const { return parameterCount_; }
    int hasEllipsis() const { return ellipsis_; }
    void setParameters(EE_ParamType* list, unsigned count, int ellipsis) {
        parameters_ = list;
        parameterCount_ = count;
        ellipsis_ = ellipsis ? 1 : 0;
    }

    const TypeItem* tableKey() const { return type_; }
    EE_VxruiTypeDescriptor* tableLink() const { return link_; }
    void setTableLink(EE_VxruiTypeDescriptor* link) { link_ = link; }

    // The descriptor behind one the services made.
    static const EE_VxruiTypeDescriptor& of(const EE_TypeDescriptor& t) {
        return static_cast<const EE_VxruiTypeDescriptor&>(t);
    }

private:
    EE_ParamType* parameters_ = nullptr;
    unsigned parameterCount_ = 0;
    int ellipsis_ = 0;
    const TypeItem* type_;
    EE_VxruiTypeDescriptor* link_ = nullptr;
};

class EE_VxruiTypeDescriptorTable {
public:
    using Kind = EE_TypeDescriptor::Kind;

    // Descriptors by TypeItem, one variant per kind of descriptor.
    class TypeTable : public EE_KeyedHashTable<EE_VxruiTypeDescriptor, const TypeItem*, 97> {
    public:
        TypeTable(EE_StorageArena& arena, EE_VxruiServices& services) : arena_(arena), services_(services) {}
        EE_VxruiTypeDescriptor& findOrCreateTypeDescriptor(Kind kind, const TypeItem* type);
        // Pointers and references; the component's declaration gives one
        // named "*" in its store.
        EE_VxruiTypeDescriptor& findOrCreateTypeDescriptor(Kind kind, EE_TypeDescriptor& component,
                                                           const TypeItem* type);
        EE_VxruiTypeDescriptor& findOrCreateArrayTypeDescriptor(EE_TypeDescriptor& element, long long dimension,
                                                                const TypeItem* type);
        EE_VxruiTypeDescriptor& findOrCreateTypeDescriptor(Kind kind, EE_Declaration& declaration,
                                                           const TypeItem* type);
        EE_VxruiTypeDescriptor& findOrCreateTypeDescriptor(Kind kind, FunctionInfoBlock* info, const TypeItem* type);

    private:
        EE_StorageArena& arena_;
        EE_VxruiServices& services_;
    };

    EE_VxruiTypeDescriptorTable(EE_StorageArena& arena, EE_VxruiServices& services);

    // From the kind's cache slot; else of the given type, or the predefined
    // run-time type of the kind when none is given.
    EE_VxruiTypeDescriptor& findOrCreatePredefinedTypeDescriptor(Kind kind, const TypeItem* type = nullptr);
    EE_VxruiTypeDescriptor& findOrCreateTypeDescriptor(Kind kind, EE_TypeDescriptor& component, const TypeItem* type);
    EE_VxruiTypeDescriptor& findOrCreateTypeDescriptor(Kind kind, FunctionInfoBlock* info, const TypeItem* type);
    // Without a descriptor (none) for enumerations and classes; arrays
    // without bound, references through typePointedTo.
    EE_VxruiTypeDescriptor* findOrCreateTypeDescriptor(const TypeItem* type);
    EE_VxruiTypeDescriptor& findOrCreateArrayTypeDescriptor(EE_TypeDescriptor& element, long long dimension,
                                                            const TypeItem* type);
    EE_VxruiTypeDescriptor& findOrCreateNamedTypeDescriptor(Kind kind, EE_Declaration& declaration,
                                                            const TypeItem* type);
    EE_VxruiTypeDescriptor& sizetTypeDescriptor();
    EE_VxruiTypeDescriptor& ptrdifftTypeDescriptor();
    EE_VxruiTypeDescriptor& pointerToCharTypeDescriptor();
    EE_VxruiTypeDescriptor& pointerToWchartTypeDescriptor();

    // The descriptor kind of a run-time type, and back (26, no run-time
    // kind, for the class kinds).
    static Kind typeDescriptorKind(const TypeItem* type);
    static Kind typeDescriptorKind(TypeKind kind);
    static TypeKind vxruiTypeKind(Kind kind);

    TypeTable& typeTable() { return table_; }

private:
    EE_StorageArena& arena_;
    EE_VxruiTypeDescriptor* predefined_[EE_TypeDescriptor::k_wchar_t - EE_TypeDescriptor::k_bool + 1] = {};
    EE_VxruiTypeDescriptor* sizet_ = nullptr;
    EE_VxruiTypeDescriptor* ptrdifft_ = nullptr;
    EE_VxruiTypeDescriptor* pointerToChar_ = nullptr;
    EE_VxruiTypeDescriptor* pointerToWchart_ = nullptr;
    EE_VxruiServices& services_;
    TypeTable table_;
};

#endif
