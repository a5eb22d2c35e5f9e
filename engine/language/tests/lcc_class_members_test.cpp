// Class member tables over the C++ fixture's classes as the symbol reader
// reads them (32 and 64 bits), against the source: a diamond, redeclared
// members, virtual functions, a base given through two typedefs, nested
// classes; and over hand-made type records that loop: a class its own
// base, two classes each the other's base, typedef loops, a member list
// that runs into itself.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/language/lcc_class.h"
#include "engine/language/lcc_class_members.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/symbol_tree_double.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_type_entry.h"

namespace {

// Checks the member tables of classes in two settings. ClassFixture opens a compiled fixture
// module, picks the unit of classes.cpp and finds its classes by name, for the tests run on 32 and
// 64 bits. SyntheticClasses builds type records by hand, links them to tags of a made-up unit and
// reads them through the same LCC_Compiled_Unit, which allows shapes such as loops. The names()
// overloads turn each kind of result list into strings, so a failed comparison prints readable
// names. Records and links must be in place before the unit is first read.
std::vector<std::string> names(const List<LCC_Data_Member>& list) {
    std::vector<std::string> out;
    for (const LCC_Data_Member& m : list) out.push_back(m.name != nullptr ? m.name : "(null)");
    return out;
}

std::vector<std::string> names(const List<LCC_Member_Function>& list) {
    std::vector<std::string> out;
    for (const LCC_Member_Function& f : list) out.push_back(f.name != nullptr ? f.name : "(null)");
    return out;
}

std::vector<std::string> names(const List<LCC_Class*>& list) {
    std::vector<std::string> out;
    for (const LCC_Class* c : list) out.push_back(c->name());
    return out;
}

std::vector<std::string> names(const List<LCC_Base_Class>& list) {
    std::vector<std::string> out;
    for (const LCC_Base_Class& b : list) out.push_back(b.name());
    return out;
}

// Works on its own copy; used where a test does not fix the order of a result.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

using Names = std::vector<std::string>;

// The fixture's unit of classes.cpp and its classes by name.
class ClassFixture {
public:
    // Looks through the module for a unit whose base name contains "classes"; if several match,
    // the last one stays. When none does, the class map stays empty and ready() is false, which
    // the tests assert before going on.
    explicit ClassFixture(const std::string& name) : module_(line_fixture::path(name)) {
        for (const RDR_Compiled_Unit* unit : module_.reader().compiled_units()) {
            if (unit == nullptr) continue;
            const std::string unitName = static_cast<const char*>(unit->base_name().text());
            if (unitName.find("classes") == std::string::npos) continue;
            unit_.reset(new LCC_Compiled_Unit(module_.module(), *unit));
            table_ = unit->object_module_reader()->debug_type_table();
        }
        if (unit_ == nullptr || table_ == nullptr) return;
        // The first class of a name is kept; a later one with the same name is ignored.
        for (LCC_Class* c : unit_->classes())
            if (classes_.count(c->name()) == 0) classes_[c->name()] = c;
    }

    // Has to be true before members() or unit() is used, since both rely on the unit.
    bool ready() const { return unit_ != nullptr && table_ != nullptr; }
    // The name must be one of the unit's classes: a missing one is reported with its name, but the
    // call still goes on to use the pointer.
    LCC_Class_Members& members(const std::string& name) {
        LCC_Class* c = classes_[name];
        EXPECT_NE(nullptr, c) << name;
        return c->members();
    }
    LCC_Compiled_Unit& unit() { return *unit_; }

private:
    // Declared ahead of the unit that is built over it, so it is destroyed after it.
    line_fixture::Module module_;
    std::unique_ptr<LCC_Compiled_Unit> unit_;
    const RDR_Debug_Type_Table* table_ = nullptr;
    std::map<std::string, LCC_Class*> classes_;
};

// The parameter is the name of a fixture module, so every TEST_P below runs once for each word
// size.
class ClassMembersTest : public ::testing::TestWithParam<const char*> {};

// Covers what a class declares itself, in source order. "shared" is listed for both Root and Left
// because hiding concerns only the inherited lists, and Diamond shows just its two direct bases,
// not Root.
TEST_P(ClassMembersTest, OwnMembersBasesAndMemberFunctions) {
    ClassFixture f(GetParam());
    ASSERT_TRUE(f.ready());
    LCC_Class_Members& root = f.members("Root");
    EXPECT_EQ((Names{"root_value", "shared"}), names(root.data_members()));
    EXPECT_TRUE(root.base_classes().count() == 0);
    LCC_Class_Members& left = f.members("Left");
    EXPECT_EQ((Names{"left_value", "shared"}), names(left.data_members()));
    EXPECT_EQ((Names{"Root"}), names(left.base_classes()));
    EXPECT_EQ((Names{"Left", "Right"}), names(f.members("Diamond").base_classes()));
    EXPECT_EQ((Names{"diamond_value"}), names(f.members("Diamond").data_members()));
    // The compiler's own functions (constructors it made) are left out.
    const Names rootFunctions = names(root.member_functions());
    EXPECT_NE(rootFunctions.end(), std::find(rootFunctions.begin(), rootFunctions.end(), "root_work"));
    EXPECT_NE(rootFunctions.end(), std::find(rootFunctions.begin(), rootFunctions.end(), "spin"));
    // The names were found above, so both conditions are met at least once in this loop.
    for (const LCC_Member_Function& fn : root.member_functions()) {
        const std::string name = fn.name;
        if (name == "spin") EXPECT_EQ(LCC_Member_Function::kVirtual, fn.virtuality);
        if (name == "root_work") EXPECT_EQ(LCC_Member_Function::kNotVirtual, fn.virtuality);
    }
    // The base named through two typedefs resolves to the class.
    LCC_Class_Members& fromTypedef = f.members("FromTypedef");
    ASSERT_EQ(1u, fromTypedef.base_classes().count());
    LCC_Base_Class& base = fromTypedef.base_classes()[0];
    EXPECT_STREQ("Plain", base.name());
    // An assertion that ends the test, because the next line dereferences the record.
    ASSERT_NE(nullptr, base.class_record());
    EXPECT_STREQ("Plain", base.class_record()->name());
    EXPECT_EQ((Names{"own_value", "nested"}), names(fromTypedef.data_members()));
    EXPECT_EQ((Names{"nested_value", "deeper"}), names(f.members("Nested").data_members()));
    EXPECT_EQ((Names{"deeper_value"}), names(f.members("Deeper").data_members()));
}

// The order is depth first: Left, then Left's base Root, then Right. Right leads to Root again,
// which is already in the list and is not added twice. The class itself is not part of its list,
// so Root, with no bases, gives an empty one.
TEST_P(ClassMembersTest, AllBaseClassesListADiamondsBaseOnce) {
    ClassFixture f(GetParam());
    ASSERT_TRUE(f.ready());
    List<LCC_Class*> bases;
    f.members("Diamond").all_base_classes(bases);
    EXPECT_EQ((Names{"Left", "Root", "Right"}), names(bases));
    List<LCC_Class*> plain;
    f.members("FromTypedef").all_base_classes(plain);
    EXPECT_EQ((Names{"Plain"}), names(plain));
    List<LCC_Class*> none;
    f.members("Root").all_base_classes(none);
    EXPECT_EQ(0u, none.count());
}

// Inherited lists leave out what the class or a nearer base declares again, and virtual functions.
// The exact order of the data members is checked, since it comes out reversed from the order in
// which they are found.
TEST_P(ClassMembersTest, InheritedListsHideRedeclaredMembersAndSkipVirtualFunctions) {
    ClassFixture f(GetParam());
    ASSERT_TRUE(f.ready());
    LCC_Class_Members& diamond = f.members("Diamond");
    // Candidates in base order, each name once: left_value, shared (Left's),
    // root_value, right_value; kept from the last to the first.
    EXPECT_EQ((Names{"right_value", "root_value", "shared", "left_value"}), names(diamond.inherited_data_members()));
    // Left hides Root's shared.
    EXPECT_EQ((Names{"root_value"}), names(f.members("Left").inherited_data_members()));
    // Diamond redeclares work; side comes once; spin is virtual.
    const Names functions = names(diamond.inherited_member_functions());
    // Sorted, so only the set of names is fixed here and not their order.
    EXPECT_EQ((Names{"root_work", "side"}), sorted(functions));
    const Names leftFunctions = names(f.members("Left").inherited_member_functions());
    EXPECT_EQ((Names{"root_work"}), leftFunctions);
    EXPECT_EQ((Names{"plain_value"}), names(f.members("FromTypedef").inherited_data_members()));
    EXPECT_EQ((Names{"plain_work"}), names(f.members("FromTypedef").inherited_member_functions()));
    // Kept: the second request answers the same list.
    EXPECT_EQ(&diamond.inherited_data_members(), &diamond.inherited_data_members());
    // No bases: empty lists of capacity 1.
    LCC_Class_Members& root = f.members("Root");
    // Count and capacity are checked apart: the list holds nothing yet has room for one entry.
    EXPECT_EQ(0u, root.inherited_data_members().count());
    EXPECT_EQ(1u, root.inherited_data_members().capacity());
    EXPECT_EQ(0u, root.inherited_member_functions().count());
    EXPECT_EQ(1u, root.inherited_member_functions().capacity());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ClassMembersTest, ::testing::Values("usl_locations_cxx32", "usl_locations_cxx64"));

// Hand-made type records in a table of their own.
class SyntheticTable : public RDR_Debug_Type_Table {
public:
    // Keeps the entry by value, so the pointer from type_entry() is good as long as the table
    // holds the record.
    struct Type : RDR_Debug_Type {
        TYPE_ENTRY entry;
        const TYPE_ENTRY* type_entry() const override { return &entry; }
    };
    explicit SyntheticTable(RDR_Object_Module_Reader& reader) : reader_(reader) {}
    // Makes the record for a code or overwrites the one there. The returned reference stays valid
    // while more codes are added, because std::map does not move its elements; addClass() depends
    // on this when it holds two entries.
    TYPE_ENTRY& add(unsigned code, unsigned kind) {
        types_[code].entry = TYPE_ENTRY(kind);
        return types_[code].entry;
    }
    // Only pairs the table with a number, so it can name a code that has no record yet. That is
    // how two records can refer to each other.
    _TYPE_INDEX index(unsigned code) const { return _TYPE_INDEX(this, code); }
    int add_type(RDR_Debug_Type*, unsigned int) override { return 0; }
    // An unknown code gives null. The cast is needed because the interface returns a pointer to
    // non-const from a const method.
    RDR_Debug_Type* get_type(unsigned int index) const override {
        auto it = types_.find(index);
        return it != types_.end() ? const_cast<Type*>(&it->second) : nullptr;
    }
    void remove_type(unsigned int) override {}
    unsigned int get_type_size(_TYPE_INDEX) const override { return 0; }
    unsigned int get_max_type_index() const override { return 100; }
    RDR_Object_Module_Reader& objectModuleReader() const override { return reader_; }
    const CUL_File_Name& name() const override { return name_; }

private:
    RDR_Object_Module_Reader& reader_;
    std::map<unsigned, Type> types_;
    CUL_File_Name name_;
};

// A class at code c whose member list (code c + 1) holds the given members,
// declared by a tag of a hand-made unit.
struct SyntheticClasses {
    tree_double::Module module;
    std::unique_ptr<SyntheticTable> table;
    // Each class's cells sit in a vector of their own behind a pointer, so the links into them
    // survive when this outer vector grows.
    std::vector<std::unique_ptr<std::vector<_TN_TYPELIST>>> cells;
    // Not owned. The tags are chained in the order the classes were added, and cls() hands the
    // first one to the unit.
    std::vector<tree_double::Node*> tags;
    // Declared last, so it is destroyed before the table and module it was read from.
    std::unique_ptr<LCC_Compiled_Unit> unit;

    // The table sits on the object reader of the module's own unit.
    SyntheticClasses() { table.reset(new SyntheticTable(module.unit().objects())); }
    // Writes two records, so code + 1 must be free: addClass("Self", 10, {50, 51}) makes class 10
    // and list 11, whose two cells lead to 50 and then 51. The member codes may be added before or
    // after, as they are stored as indexes.
    void addClass(const char* name, unsigned code, const std::vector<unsigned>& members) {
        TYPE_ENTRY& c = table->add(code, TE_CLASS);
        c.classType.name = name;
        c.classType.itemList = table->index(code + 1);
        TYPE_ENTRY& list = table->add(code + 1, TE_LIST);
        list.list.kind = TNlist::kTypeList;
        // Given its full size at once, because the cells point at each other and growing the
        // vector would move them.
        cells.emplace_back(new std::vector<_TN_TYPELIST>(members.size()));
        std::vector<_TN_TYPELIST>& v = *cells.back();
        for (std::size_t i = 0; i < members.size(); ++i) {
            v[i].type = table->index(members[i]);
            v[i].next = i + 1 < members.size() ? &v[i + 1] : nullptr;
        }
        // A class without members gets a list record with no first cell.
        list.list.first.types = v.empty() ? nullptr : v.data();
        tree_double::Node& tag = module.node(SE_TAG, name);
        tag.record.body.tag.type = table->index(code);
        if (!tags.empty()) tags.back()->next = &tag;
        tags.push_back(&tag);
    }
    // The unit's class of that name; the unit is read on the first call.
    LCC_Class* cls(const std::string& name) {
        // The unit is built once. Classes, and changes to the cells, belong before the first call.
        if (!unit) {
            module.unit().objects().first = tags.empty() ? nullptr : tags[0];
            unit.reset(new LCC_Compiled_Unit(module, module.unit()));
        }
        for (LCC_Class* c : unit->classes())
            if (name == c->name()) return c;
        ADD_FAILURE() << "no class " << name;
        return nullptr;
    }
    // The base type may be a class, a typedef or a code still to be added.
    void addBase(unsigned code, unsigned baseType) { table->add(code, TE_BASECLASS).baseclass.type = table->index(baseType); }
    void addMember(unsigned code, const char* name) { table->add(code, TE_CLASSMEMBER).classmember.name = name; }
    void addTypedef(unsigned code, unsigned to) { table->add(code, TE_USERDEF).userdef.type = table->index(to); }
};

// The class's own base list still shows the record and resolves it to the class. Only the walk
// over all bases leaves it out, so Self does not inherit its own member.
TEST(ClassMembersMalformed, AClassItsOwnBaseIsCut) {
    SyntheticClasses s;
    s.addBase(50, 10);      // base: Self
    s.addMember(51, "own");
    s.addClass("Self", 10, {50, 51});
    LCC_Class_Members& self = s.cls("Self")->members();
    ASSERT_EQ(1u, self.base_classes().count());
    EXPECT_EQ(s.cls("Self"), self.base_classes()[0].class_record());
    List<LCC_Class*> bases;
    self.all_base_classes(bases);
    EXPECT_EQ(0u, bases.count());
    EXPECT_EQ(0u, self.inherited_data_members().count());
    EXPECT_EQ(0u, self.inherited_member_functions().count());
}

// From A the walk reaches B, and B leads back to A, where it stops without listing A. Each class
// therefore inherits exactly the other's member, whichever side is asked.
TEST(ClassMembersMalformed, TwoClassesEachTheOthersBase) {
    SyntheticClasses s;
    s.addBase(50, 20);  // A: B
    s.addBase(52, 10);  // B: A
    s.addMember(51, "a_member");
    s.addMember(53, "b_member");
    s.addClass("A", 10, {50, 51});
    s.addClass("B", 20, {52, 53});
    List<LCC_Class*> bases;
    s.cls("A")->members().all_base_classes(bases);
    EXPECT_EQ((Names{"B"}), names(bases));
    EXPECT_EQ((Names{"b_member"}), names(s.cls("A")->members().inherited_data_members()));
    EXPECT_EQ((Names{"a_member"}), names(s.cls("B")->members().inherited_data_members()));
}

// Three shapes of loop: two typedefs naming each other, one naming itself, and one where the
// start, 63, lies outside the loop of 64 and 65. The last cannot be caught by watching for a
// return to the start.
TEST(ClassMembersMalformed, TypedefLoopsAreCut) {
    SyntheticClasses s;
    s.addTypedef(60, 61);  // T1 -> T2 -> T1
    s.addTypedef(61, 60);
    s.addTypedef(62, 62);  // T3 -> T3
    s.addTypedef(63, 64);  // T4 -> T5 -> T6 -> T5
    s.addTypedef(64, 65);
    s.addTypedef(65, 64);
    s.addBase(50, 60);
    s.addBase(51, 62);
    s.addBase(52, 63);
    s.addClass("Looped", 10, {50, 51, 52});
    LCC_Class_Members& looped = s.cls("Looped")->members();
    // A base whose typedef never reaches a class keeps its place in the list, with an empty name
    // and no class record; the walk over all bases then skips it.
    ASSERT_EQ(3u, looped.base_classes().count());
    for (LCC_Base_Class& base : looped.base_classes()) {
        EXPECT_STREQ("", base.name());
        EXPECT_EQ(nullptr, base.class_record());
    }
    List<LCC_Class*> bases;
    looped.all_base_classes(bases);
    EXPECT_EQ(0u, bases.count());
    // A long chain that ends is followed to its end.
    for (unsigned i = 0; i < 40; ++i) s.addTypedef(70 + i, 71 + i);
    s.addClass("Target", 110, {});
    // 70 leads to 71 and so on to 109, which leads to 110: forty steps, ending at a class. The
    // answer must be that class, so a loop may not be assumed merely because a chain is long.
    EXPECT_EQ(110u, LCC_Class_Members::resolve_typedefs(s.table->index(70)).code);
}

// Circular is walked as 50, 51, 52 and then back to the cell of 51, which was already visited, so
// each name appears once. SelfCell is the shortest case, a single cell that follows itself.
TEST(ClassMembersMalformed, AMemberListThatRunsIntoItselfIsCut) {
    SyntheticClasses s;
    s.addMember(50, "first");
    s.addMember(51, "second");
    s.addMember(52, "third");
    s.addClass("Circular", 10, {50, 51, 52});
    // third's cell leads back to second.
    std::vector<_TN_TYPELIST>& cells = *s.cells.back();
    // Replaces the null that ended the list. This has to follow addClass(), which sets the links,
    // and precede cls(), which has the unit read.
    cells[2].next = &cells[1];
    s.addMember(53, "alone");
    s.addClass("SelfCell", 20, {53});
    (*s.cells.back())[0].next = &(*s.cells.back())[0];
    EXPECT_EQ((Names{"first", "second", "third"}), names(s.cls("Circular")->members().data_members()));
    EXPECT_EQ((Names{"alone"}), names(s.cls("SelfCell")->members().data_members()));
}

// Without a usable list the class still has a table; its lists are empty, and the data member list
// has room for one.
TEST(ClassMembersMalformed, AMemberListThatIsNoListGivesAnEmptyTable) {
    SyntheticClasses s;
    s.addClass("NoList", 10, {});
    // Overwrites the list record that addClass() made at code 11, so the class now refers to a
    // typedef record where its member list should be. In the opposite order addClass() would put
    // the list back.
    s.table->add(11, TE_USERDEF);
    LCC_Class_Members& m = s.cls("NoList")->members();
    EXPECT_EQ(0u, m.data_members().count());
    EXPECT_EQ(1u, m.data_members().capacity());
    EXPECT_EQ(0u, m.base_classes().count());
    EXPECT_EQ(0u, m.member_functions().count());
}

}  // namespace
