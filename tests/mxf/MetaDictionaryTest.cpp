// Type and class definitions carried as metadata objects, built from the meta-classes of the built-in
// dictionary document, loaded into a symbol space of their own and used at once.
#include "DictionaryDocuments.h"
#include "FileBytes.h"
#include "RecordingDiagnostics.h"

#include "mxf/DictionaryLoad.h"
#include "mxf/IdentifierText.h"
#include "mxf/MDOType.h"
#include "mxf/MDObject.h"
#include "mxf/MDType.h"
#include "mxf/MetaDictionary.h"
#include "mxf/Partition.h"
#include "mxf/SymbolSpace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace
{

using mxf::MDObjectPtr;
using mxf::UL;
using mxftest::operator+;

// Turns hex text into a UL, both for the meta-property labels below and for labels given by value
// in the tests.
UL Label(const char* hex)
{
    return UL(mxf::ULFromText(hex));
}

// Labels of the meta-properties that definition objects are built from; each is passed to
// SetChildString, AddChild or the list helpers to say which property of a definition is set.
const UL Identification = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 13 00 00 00");
const UL DefinitionName = Label("06 0e 2b 34 01 01 01 02 03 02 04 01 02 01 00 00");
const UL TypeDefinitions = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 08 00 00 00");
const UL ClassDefinitions = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 07 00 00 00");
const UL ParentClass = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 01 00 00 00");
const UL Properties = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 02 00 00 00");
const UL PropertyType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 04 00 00 00");
const UL IsOptional = Label("06 0e 2b 34 01 01 01 02 03 01 02 02 01 00 00 00");
const UL LocalIdentification = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 05 00 00 00");
const UL IsUniqueIdentifier = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 06 00 00 00");
const UL Size = Label("06 0e 2b 34 01 01 01 02 03 01 02 03 01 00 00 00");
const UL ReferencedType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 09 00 00 00");
const UL WeakReferencedType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 0a 00 00 00");
const UL FixedArrayElementType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 0c 00 00 00");
const UL ElementCount = Label("06 0e 2b 34 01 01 01 02 03 01 02 03 03 00 00 00");
const UL VariableArrayElementType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 0d 00 00 00");
const UL SetElementType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 0e 00 00 00");
const UL StringElementType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 0f 00 00 00");
const UL RenamedType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 12 00 00 00");
const UL MemberTypes = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 11 00 00 00");
const UL MemberNames = Label("06 0e 2b 34 01 01 01 02 03 01 02 03 06 00 00 00");
const UL ElementType = Label("06 0e 2b 34 01 01 01 02 06 01 01 07 0b 00 00 00");
const UL ElementValues = Label("06 0e 2b 34 01 01 01 02 03 01 02 03 05 00 00 00");
const UL ElementNames = Label("06 0e 2b 34 01 01 01 02 03 01 02 03 04 00 00 00");

// Builds definition objects with identifiers of a private range; each test takes its own group number so
// that what one load defines never meets another's.
class Definitions
{
public:
    // Group becomes one byte of every identifier Id makes, so Definitions of different groups
    // never give the same label.
    explicit Definitions(std::uint8_t group) : Group(group) {}

    // The identifier text of the n-th definition of a kind (1 types, 2 classes, 3 properties).
    std::string Id(std::uint8_t kind, std::uint8_t n) const
    {
        // Rows give two bytes for kinds 1, 2 and 3; the row is kind less one, so only kinds 1 to 3
        // are valid.
        const std::uint8_t prefix[3][2] = {{0x01, 0x04}, {0x02, 0x53}, {0x01, 0x01}};
        // The bytes after 0f 7f are kind, group and n; in group 10, Id(1, 1) has 01 0a 01 there,
        // as the unknown-type message of the fault cases shows.
        const std::uint8_t bytes[16] = {0x06,
                                        0x0e,
                                        0x2b,
                                        0x34,
                                        prefix[kind - 1][0],
                                        prefix[kind - 1][1],
                                        0x01,
                                        0x01,
                                        0x0f,
                                        0x7f,
                                        kind,
                                        Group,
                                        n,
                                        0,
                                        0,
                                        0};
        // Returned as identifier text, the form that SetChildString and ULFromText take.
        return UL(bytes).GetString();
    }

    MDObjectPtr Make(const char* metaClass, const std::string& name, const std::string& id) const
    {
        const mxf::MDOTypePtr type = mxftest::ClassNamed(metaClass);
        // An unknown meta-class fails the running test through EXPECT_TRUE but does not stop it.
        EXPECT_TRUE(type) << metaClass;
        MDObjectPtr definition(new mxf::MDObject(type));
        // An empty id or name leaves that property out, which the fault cases use to make
        // definitions without an identifier.
        if (!id.empty())
            definition->SetChildString(Identification, id);
        if (!name.empty())
            definition->SetChildString(DefinitionName, name);
        return definition;
    }

    MDObjectPtr Type(const char* metaClass, std::uint8_t n, const std::string& name) const
    {
        // Types are kind 1, so another definition names type n by Id(1, n).
        return Make(metaClass, name, Id(1, n));
    }

    static void Refer(const MDObjectPtr& owner, const UL& property, const MDObjectPtr& target)
    {
        // Adds the property to owner and makes it reference target, as a single strong or weak
        // reference.
        owner->AddChild(property)->MakeReference(target);
    }

    static void Append(const MDObjectPtr& owner, const UL& list, const MDObjectPtr& target)
    {
        // Adds an entry to owner's list property and points it at target; repeated calls for one
        // list add further entries, as MetaPoint's two MemberTypes and the group's twelve
        // TypeDefinitions do.
        owner->AddChild(list)->AddChild()->MakeReference(target);
    }

    // A string array value: each text in big-endian UTF-16, ended by 0x0000.
    static void SetStrings(const MDObjectPtr& owner, const UL& property,
                           const std::vector<std::string>& texts)
    {
        std::vector<std::uint8_t> bytes;
        for (const std::string& text : texts)
        {
            // Each character takes a zero high byte, so texts are expected to be ASCII; {"X", "Y"}
            // gives 00 58 00 00 00 59 00 00.
            for (const char c : text)
                bytes.insert(bytes.end(), {0, static_cast<std::uint8_t>(c)});
            bytes.insert(bytes.end(), {0, 0});
        }
        // The bytes are decoded by the property's own type, with an empty primer.
        owner->AddChild(property)->ReadValue(bytes.data(), bytes.size(), mxf::PrimerPtr());
    }

    std::uint8_t Group;
};

class MetaDictionary : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        mxftest::ClearDiagnostics();
        // Loads the dictionary document into the default space once for the suite, so that
        // ClassNamed finds meta-classes such as TypeDefinitionInteger; a non-zero result fails the
        // setup.
        ASSERT_EQ(mxf::LoadDictionaryFromFile(MXF_DICTIONARY_DOCUMENT, mxf::DefaultSymbolSpace(), ""), 0);
    }

    // Each test starts with no recorded diagnostics, so Errors and Reported see only its own.
    void SetUp() override { mxftest::ClearDiagnostics(); }

    static mxf::MDTypePtr TypeIn(const mxf::SymbolSpacePtr& space, const std::string& name)
    {
        return mxf::MDType::FindByName(name, space, false);
    }
};

// A group of every kind of type definition and two classes, each list holding definitions before those
// they refer to.
struct Extension
{
    explicit Extension(std::uint8_t group) : D(group)
    {
        // Builds twelve types numbered 1 to 12 and two classes: MetaPart, class 2, derives from
        // MetaThing, class 1, which derives from the dictionary class named by Interchange.
        const MDObjectPtr u16 = D.Type("TypeDefinitionInteger", 1, "MetaUInt16");
        // Size is given as text; 2 makes MetaUInt16 a two-byte integer.
        u16->AddChild(Size)->SetString("2");
        const MDObjectPtr character = D.Type("TypeDefinitionCharacter", 2, "MetaChar");
        const MDObjectPtr text = D.Type("TypeDefinitionString", 3, "MetaText");
        D.Refer(text, StringElementType, character);
        const MDObjectPtr triple = D.Type("TypeDefinitionFixedArray", 4, "MetaTriple");
        // The fixed array names its element type by identifier text rather than by a reference,
        // here MetaUInt16 as Id(1, 1).
        triple->SetChildString(FixedArrayElementType, D.Id(1, 1));
        // An ElementCount of 3 is what the type test expects as the array type's Size.
        triple->AddChild(ElementCount)->SetString("3");
        const MDObjectPtr list = D.Type("TypeDefinitionVariableArray", 5, "MetaList");
        D.Refer(list, VariableArrayElementType, u16);
        const MDObjectPtr set = D.Type("TypeDefinitionSet", 6, "MetaSet");
        D.Refer(set, SetElementType, u16);
        const MDObjectPtr count = D.Type("TypeDefinitionRename", 7, "MetaCount");
        // MetaCount renames MetaUInt16 and so takes its size, 2.
        D.Refer(count, RenamedType, u16);
        const MDObjectPtr stream = D.Type("TypeDefinitionStream", 8, "MetaStream");
        const MDObjectPtr point = D.Type("TypeDefinitionRecord", 9, "MetaPoint");
        D.Append(point, MemberTypes, u16);
        D.Append(point, MemberTypes, count);
        // MetaPoint's members, MetaUInt16 and MetaCount, are named X and Y by position.
        D.SetStrings(point, MemberNames, {"X", "Y"});
        const MDObjectPtr colour = D.Type("TypeDefinitionEnumeration", 10, "MetaColour");
        D.Refer(colour, ElementType, u16);
        // Each value is its own ElementValues entry, matched by position to the names Red, Green
        // and Blue.
        for (const char* value : {"0", "1", "2"})
            colour->AddChild(ElementValues)->AddChild()->SetString(value);
        D.SetStrings(colour, ElementNames, {"Red", "Green", "Blue"});
        const MDObjectPtr strong = D.Type("TypeDefinitionStrongObjectReference", 11, "MetaPartRef");
        const MDObjectPtr weak = D.Type("TypeDefinitionWeakObjectReference", 12, "MetaThingRef");

        const MDObjectPtr part = D.Make("ClassDefinition", "MetaPart", D.Id(2, 2));
        const MDObjectPtr thing = D.Make("ClassDefinition", "MetaThing", D.Id(2, 1));
        D.Refer(part, ParentClass, thing);
        // A parent of the dictionary's own, named by its label and not listed in the group; the weak
        // reference to it does not keep it.
        Interchange = D.Make("ClassDefinition", "",
                             Label("06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 01 00").GetString());
        D.Refer(thing, ParentClass, Interchange);
        // MetaPartRef strongly references MetaPart, and MetaThingRef weakly references MetaThing.
        D.Refer(strong, ReferencedType, part);
        D.Refer(weak, WeakReferencedType, thing);
        // Properties 1 to 4 go to MetaThing and 5 and 6 to MetaPart, so MetaPart's members are its
        // parent's four and then its own two; optional 0 is expected back as Usage 4, 1 or absent
        // as Usage 1.
        Property(thing, 1, "Count", 0x7f01, D.Id(1, 7), 0);
        Property(thing, 2, "Where", 0x7f02, D.Id(1, 9), Absent);
        Property(thing, 3, "Label", 0x7f03, D.Id(1, 3), 1);
        Property(thing, 4, "Colour", 0x7f04, D.Id(1, 10), 1);
        // Only Triple is marked unique, which the class test expects as RefType 6.
        Property(part, 5, "Triple", 0x7f05, D.Id(1, 4), 1, true);
        Property(part, 6, "Values", 0x7f06, D.Id(1, 5), 1);

        // The group has neither identifier nor name; it only lists what is to be loaded.
        Group = D.Make("MetaDictionary", "", "");
        for (const MDObjectPtr& type :
             {point, colour, text, strong, weak, triple, list, set, count, u16, character, stream})
            D.Append(Group, TypeDefinitions, type);
        for (const MDObjectPtr& type : {part, thing})
            D.Append(Group, ClassDefinitions, type);
    }

    void Property(const MDObjectPtr& owner, std::uint8_t n, const std::string& name, std::uint16_t tag,
                  const std::string& type, int optional, bool unique = false)
    {
        // Property n gets the identifier Id(3, n), which the class test uses to add children to a
        // MetaPart object.
        const MDObjectPtr property = D.Make("PropertyDefinition", name, D.Id(3, n));
        property->SetChildString(PropertyType, type);
        // The local tag is stored as decimal text: 0x7f01 becomes "32513".
        property->AddChild(LocalIdentification)->SetString(std::to_string(tag));
        // Absent leaves IsOptional unset, to show how a missing flag is read.
        if (optional != Absent)
            property->AddChild(IsOptional)->SetString(std::to_string(optional));
        if (unique)
            property->AddChild(IsUniqueIdentifier)->SetString("1");
        D.Append(owner, Properties, property);
    }

    // Stands for an unset IsOptional; any other value is written as text.
    static constexpr int Absent = -1;
    Definitions D;
    // Holds the parent definition that only a weak reference names, so it lives as long as the
    // extension.
    MDObjectPtr Interchange;
    MDObjectPtr Group;
};

TEST_F(MetaDictionary, every_kind_of_type_definition_becomes_a_type_in_the_space_given)
{
    // Group 1 keeps these identifiers apart from those of the other tests' extensions.
    Extension extension(1);
    // A fresh space, so the types are found only through it and, as checked below, not in the
    // default space.
    const mxf::SymbolSpacePtr space(new mxf::SymbolSpace("urn:test:meta-types"));
    EXPECT_TRUE(mxf::LoadMetaDefinitions(extension.Group, space));

    struct Case
    {
        const char* name;
        int typeClass;
        int arrayClass;
        std::int32_t size;
        const char* base;
    };
    // Each row gives class, array class, size and base name; MetaTriple's size is its element
    // count, 3, and the two reference types have size 16 with StrongRef and WeakRef as base.
    const Case cases[] = {
        {"MetaUInt16", mxf::MDType::BASIC, 0, 2, ""},
        {"MetaChar", mxf::MDType::BASIC, 0, 2, ""},
        {"MetaText", mxf::MDType::TYPEARRAY, 2, 0, "MetaChar"},
        {"MetaTriple", mxf::MDType::TYPEARRAY, 1, 3, "MetaUInt16"},
        {"MetaList", mxf::MDType::TYPEARRAY, 1, 0, "MetaUInt16"},
        {"MetaSet", mxf::MDType::TYPEARRAY, 1, 0, "MetaUInt16"},
        {"MetaCount", mxf::MDType::INTERPRETATION, 0, 2, "MetaUInt16"},
        {"MetaStream", mxf::MDType::INTERPRETATION, 0, 0, "RAW"},
        {"MetaPoint", mxf::MDType::COMPOUND, 0, 0, ""},
        {"MetaColour", mxf::MDType::ENUM, 0, 2, "MetaUInt16"},
        {"MetaPartRef", mxf::MDType::INTERPRETATION, 0, 16, "StrongRef"},
        {"MetaThingRef", mxf::MDType::INTERPRETATION, 0, 16, "WeakRef"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const mxf::MDTypePtr type = TypeIn(space, c.name);
        ASSERT_TRUE(type);
        EXPECT_FALSE(mxftest::TypeNamed(c.name)) << "defined in the default space";
        EXPECT_EQ(type->Class, c.typeClass);
        EXPECT_EQ(type->ArrayClass, c.arrayClass);
        EXPECT_EQ(type->Size, c.size);
        // A type without a base compares as the empty name.
        EXPECT_EQ(type->GetBase() ? type->GetBase()->Name : "", c.base);
    }
    // Record members keep the order of MemberNames.
    EXPECT_EQ(TypeIn(space, "MetaPoint")->ChildNames(), (std::list<std::string>{"X", "Y"}));
    std::vector<std::string> colours;
    // Each enumeration name is paired with its value object's text, in the order Red, Green, Blue.
    for (const auto& [name, value] : TypeIn(space, "MetaColour")->EnumValues())
        colours.push_back(name + "=" + value->GetString(""));
    // A new integer type has no traits of its own name, so its values show as bytes.
    EXPECT_EQ(colours, (std::vector<std::string>{"Red=00 00", "Green=01 00", "Blue=02 00"}));
    // The strong-reference type gives kind 1 and the weak one kind 2.
    EXPECT_EQ(TypeIn(space, "MetaPartRef")->EffectiveRefKind(), 1);
    EXPECT_EQ(TypeIn(space, "MetaThingRef")->EffectiveRefKind(), 2);
    // Comparing with an empty vector prints any error when it fails.
    EXPECT_EQ(mxftest::Errors(), (std::vector<std::string>{}));
}

TEST_F(MetaDictionary, class_definitions_become_sets_whose_objects_code_and_decode_at_once)
{
    Extension extension(2);
    const mxf::SymbolSpacePtr space(new mxf::SymbolSpace("urn:test:meta-classes"));
    ASSERT_TRUE(mxf::LoadMetaDefinitions(extension.Group, space));

    const mxf::MDOTypePtr thing = mxf::MDOType::FindByName("MetaThing", space, false);
    const mxf::MDOTypePtr part = mxf::MDOType::FindByName("MetaPart", space, false);
    ASSERT_TRUE(thing);
    ASSERT_TRUE(part);
    EXPECT_FALSE(mxftest::ClassNamed("MetaPart")) << "defined in the default space";
    // MetaPart's base is MetaThing, resolved through the strong ParentClass reference.
    EXPECT_EQ(part->GetBase(), thing.GetPtr());
    // MetaThing's base is the dictionary's class found by the label held in Interchange, though
    // that definition is not listed in the group.
    EXPECT_EQ(thing->GetBase(), mxftest::ClassNamed("InterchangeObject").GetPtr());
    // FindByUL with MetaPart's identifier finds the new class without naming a space.
    EXPECT_EQ(mxf::MDOType::FindByUL(UL(mxf::ULFromText(extension.D.Id(2, 2)))), part);
    // Expected members: everything of InterchangeObject, then MetaThing's four properties, then
    // MetaPart's two.
    std::list<std::string> inherited = mxftest::ClassNamed("InterchangeObject")->ChildNames();
    for (const char* own : {"Count", "Where", "Label", "Colour", "Triple", "Values"})
        inherited.push_back(own);
    EXPECT_EQ(part->ChildNames(), inherited);

    struct Member
    {
        const char* name;
        std::uint16_t tag;
        std::int32_t usage;
        const char* type;
        std::int32_t refType;
    };
    // Tags are the LocalIdentification values; Count, with IsOptional 0, has Usage 4 and the
    // others 1; only Triple, marked unique, has RefType 6.
    for (const Member& m :
         {Member{"Count", 0x7f01, 4, "MetaCount", 0}, Member{"Where", 0x7f02, 1, "MetaPoint", 0},
          Member{"Label", 0x7f03, 1, "MetaText", 0}, Member{"Colour", 0x7f04, 1, "MetaColour", 0},
          Member{"Triple", 0x7f05, 1, "MetaTriple", 6}, Member{"Values", 0x7f06, 1, "MetaList", 0}})
    {
        SCOPED_TRACE(m.name);
        const auto member = part->ChildrenByName().find(m.name);
        ASSERT_NE(member, part->ChildrenByName().end());
        EXPECT_EQ(member->second->StaticTag, m.tag);
        EXPECT_EQ(member->second->Usage, m.usage);
        ASSERT_TRUE(member->second->ValueType);
        EXPECT_EQ(member->second->ValueType->Name, m.type);
        EXPECT_EQ(member->second->RefType, m.refType);
    }

    // An object of the new class, coded with local tags and decoded from its bytes.
    MDObjectPtr object(new mxf::MDObject(part));
    // Children are added by property identifier Id(3, n), 1 being Count, 4 Colour and 6 Values,
    // with values given as text.
    object->AddChild(UL(mxf::ULFromText(extension.D.Id(3, 1))))->SetString("05 00");
    // Colour is set by its enumeration name.
    object->AddChild(UL(mxf::ULFromText(extension.D.Id(3, 4))))->SetString("Blue");
    const MDObjectPtr values = object->AddChild(UL(mxf::ULFromText(extension.D.Id(3, 6))));
    values->AddChild()->SetString("01 02");
    values->AddChild()->SetString("03 04");
    // The primer collects the local tags used while encoding and is given to the decoder, which
    // reads the tags back through it.
    const mxf::PrimerPtr primer(new mxf::Primer);
    const mxf::DataChunkPtr bytes = object->EncodeValue(primer);
    ASSERT_TRUE(bytes);

    MDObjectPtr decoded(new mxf::MDObject(part));
    // Consuming every byte shows each item was understood; Count then reads back as 05 00 and
    // Colour as Blue.
    EXPECT_EQ(decoded->ReadValue(bytes->Data(), bytes->Size(), primer), bytes->Size());
    EXPECT_EQ(decoded->FindChildByName("Count")->GetString(""), "05 00");
    EXPECT_EQ(decoded->FindChildByName("Colour")->GetString(""), "Blue");
    EXPECT_EQ(decoded->FindChildByName("Values")->size(), 2u);
    EXPECT_EQ(decoded->FindChildByName("Values")->GetString(""), values->GetString(""));
    // Values was coded under its own tag, 0x7f06.
    EXPECT_EQ(primer->Tags().count(0x7f06), 1u);
    EXPECT_EQ(mxftest::Errors(), (std::vector<std::string>{}));
}

TEST_F(MetaDictionary, a_second_load_of_the_same_group_leaves_each_class_with_one_set_of_members)
{
    Extension extension(3);
    const mxf::SymbolSpacePtr space(new mxf::SymbolSpace("urn:test:meta-again"));
    ASSERT_TRUE(mxf::LoadMetaDefinitions(extension.Group, space));
    // The member list of the first load is kept to compare with the second.
    const std::list<std::string> members = mxf::MDOType::FindByName("MetaPart", space, false)->ChildNames();
    // Cleared so that only the second load's messages are counted.
    mxftest::ClearDiagnostics();
    EXPECT_TRUE(mxf::LoadMetaDefinitions(extension.Group, space));
    const mxf::MDOTypePtr part = mxf::MDOType::FindByName("MetaPart", space, false);
    ASSERT_TRUE(part);
    // The second load must not add the members again.
    EXPECT_EQ(part->ChildNames(), members);
    EXPECT_EQ(TypeIn(space, "MetaPoint")->ChildNames(), (std::list<std::string>{"X", "Y"}));
    EXPECT_EQ(TypeIn(space, "MetaColour")->EnumValues().size(), 3u);
    MDObjectPtr object(new mxf::MDObject(part));
    object->AddChild(UL(mxf::ULFromText(extension.D.Id(3, 1))))->SetString("05 00");
    EXPECT_EQ(object->FindChildByName("Count")->GetString(""), "05 00");
    // Record members are given new labels on every load; the type definer keeps the first and says so.
    const std::vector<std::string> errors = mxftest::Errors();
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 returns 0 only when the message starts with the given text.
    EXPECT_EQ(errors[0].rfind("Member X of MetaPoint has UL ", 0), 0u) << errors[0];
    EXPECT_EQ(mxftest::Notes(), (std::vector<std::string>{}));
}

// A small group for one fault: a class with one property of the given type, and whatever the case adds.
struct SmallGroup
{
    // D is declared before Group, so it is built first, as Group's initializer needs.
    explicit SmallGroup(std::uint8_t group) : D(group), Group(D.Make("MetaDictionary", "", ""))
    {
        // The class name carries the group number: group 13 gives Small13, as one expected message
        // shows.
        Class = D.Make("ClassDefinition", "Small" + std::to_string(group), D.Id(2, 1));
        Property = D.Make("PropertyDefinition", "Item", D.Id(3, 1));
        // The item's type is Id(1, 1), so only a type added with the default n = 1 supplies it; a
        // type added with n = 2 leaves the item untyped.
        Property->SetChildString(PropertyType, D.Id(1, 1));
        // 32512 is the tag 0x7f00 as decimal text.
        Property->AddChild(LocalIdentification)->SetString("32512");
        D.Append(Class, Properties, Property);
        D.Append(Group, ClassDefinitions, Class);
    }

    MDObjectPtr AddType(const char* metaClass, const std::string& name, std::uint8_t n = 1)
    {
        const MDObjectPtr type = D.Type(metaClass, n, name);
        // Each added type is listed in the group's TypeDefinitions.
        D.Append(Group, TypeDefinitions, type);
        return type;
    }

    Definitions D;
    MDObjectPtr Group;
    MDObjectPtr Class;
    MDObjectPtr Property;
    MDObjectPtr Keep; // a definition that only a weak reference names
};

TEST_F(MetaDictionary, unusable_definitions_are_reported_and_the_rest_still_loads)
{
    struct Case
    {
        const char* name;
        void (*build)(SmallGroup&);
        // What LoadMetaDefinitions is expected to return for the case.
        bool result;
        const char* message;      // the start of a message of either hook
        const char* propertyType; // the value type of the class's item; empty: no such class
    };
    const Case cases[] = {
        // The class builder defines the class without the item it cannot type, and counts that a success.
        {"property of a type that no definition gives",
         [](SmallGroup& g) { g.AddType("TypeDefinitionInteger", "Other", 2); }, true,
         "Item Item is of type [060e2b34.0104.0101.0f7f010a.01000000] which is not known\n", ""},
        {"parent class that no definition gives",
         [](SmallGroup& g)
         {
             g.AddType("TypeDefinitionInteger", "Byte");
             // The parent has an identifier of this group but is not listed, so the load cannot
             // find it; the result is false and no class with Item is left.
             g.Keep = g.D.Make("ClassDefinition", "", g.D.Id(2, 9));
             g.D.Refer(g.Class, ParentClass, g.Keep);
         },
         false, "Base type [060e2b34.0253.0101.0f7f020", ""},
        {"no type list",
         [](SmallGroup& g)
         {
             // No type is added, so the group has no TypeDefinitions list; the item is pointed at
             // a dictionary label and is still typed, as UInt8.
             g.Property->SetChildString(PropertyType,
                                        Label("06 0e 2b 34 01 04 01 01 01 01 01 00 00 00 00 00").GetString());
         },
         false,
         "Unable to load types from MetaDictionary at 0x00000000 in memory buffer, no TypeDefinitions list "
         "found\n",
         "UInt8"},
        {"class that is its own parent",
         [](SmallGroup& g)
         {
             g.AddType("TypeDefinitionInteger", "Byte");
             // The class names itself as parent; the load reports this, goes on, and the item
             // keeps the type Byte.
             g.D.Refer(g.Class, ParentClass, g.Class);
         },
         true, "Found a self referenced ClassDef for class Small13\n", "Byte"},
        {"list entry without target",
         [](SmallGroup& g)
         {
             g.AddType("TypeDefinitionInteger", "Byte");
             // A list entry added with no reference gives the missing-target message.
             g.Group->AddChild(TypeDefinitions)->AddChild();
         },
         true, "Missing target for type definition strong reference at 0x00000000\n", "Byte"},
        {"type definition of a class not handled",
         [](SmallGroup& g)
         {
             g.AddType("TypeDefinitionInteger", "Byte");
             // Byte at n = 1 types the item; Anything, of a meta-class the loader skips, takes n =
             // 2.
             g.AddType("TypeDefinitionIndirect", "Anything", 2);
         },
         true, "Skipping Anything\n", "Byte"},
        {"type definition without identifier",
         [](SmallGroup& g)
         {
             g.AddType("TypeDefinitionInteger", "Byte");
             // A stream type made without an identifier, listed after Byte.
             g.D.Append(g.Group, TypeDefinitions, g.D.Make("TypeDefinitionStream", "Nameless", ""));
         },
         true, "No valid Type ID for TypeDefinitionStream at 0x00000000 in memory buffer\n", "Byte"},
        {"record with more member types than names",
         [](SmallGroup& g)
         {
             // Byte takes n = 2 so that the record, at n = 1, is the item's type; three member
             // types against two names give the mismatch message, and the item is still of type
             // Pair.
             const MDObjectPtr byte = g.AddType("TypeDefinitionInteger", "Byte", 2);
             const MDObjectPtr record = g.AddType("TypeDefinitionRecord", "Pair");
             for (int i = 0; i < 3; ++i)
                 g.D.Append(record, MemberTypes, byte);
             g.D.SetStrings(record, MemberNames, {"A", "B"});
         },
         true, "Mismatch of MemberTypes and MemberNames counts: Types = 3, Names = 2\n", "Pair"},
        {"fixed array of more elements than an item can hold",
         [](SmallGroup& g)
         {
             const MDObjectPtr array = g.AddType("TypeDefinitionFixedArray", "Huge");
             // The array's element type is a dictionary label and its count is 100000; the item is
             // still of type Huge.
             array->SetChildString(FixedArrayElementType,
                                   Label("06 0e 2b 34 01 04 01 01 01 01 01 00 00 00 00 00").GetString());
             array->AddChild(ElementCount)->SetString("100000");
         },
         true, "TypeDefinition for Fixed Array \"Huge\" has 100000 elements, more than an item can hold\n",
         "Huge"},
        {"classes that are each other's parent",
         [](SmallGroup& g)
         {
             g.AddType("TypeDefinitionInteger", "Byte");
             // Other is listed and the two classes name each other as parent, so neither base can
             // be settled and the result is false.
             g.Keep = g.D.Make("ClassDefinition", "Other", g.D.Id(2, 2));
             g.D.Refer(g.Keep, ParentClass, g.Class);
             g.D.Refer(g.Class, ParentClass, g.Keep);
             g.D.Append(g.Group, ClassDefinitions, g.Keep);
         },
         false, "Undefined base class or circular reference in class definitions", ""},
        {"enumeration without element type",
         [](SmallGroup& g) { g.AddType("TypeDefinitionEnumeration", "Choice"); }, true,
         "TypeDefinition for Enumaration \"Choice\" has no valid base type\n", "Choice"},
        {"string without element type", [](SmallGroup& g) { g.AddType("TypeDefinitionString", "Words"); },
         true, "TypeDefinition for String \"Words\" has no valid base type\n", "Words"},
    };
    // Groups start at 10 and rise by one per case, giving each case its own identifiers, class
    // name and space: the first case's type is Id(1, 1) of group 10, and the fourth's class is
    // Small13.
    std::uint8_t group = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SmallGroup small(group);
        c.build(small);
        const mxf::SymbolSpacePtr space(new mxf::SymbolSpace("urn:test:meta-small-" + std::to_string(group)));
        // Cleared after the build so that only this load's messages are matched.
        mxftest::ClearDiagnostics();
        EXPECT_EQ(mxf::LoadMetaDefinitions(small.Group, space), c.result);
        EXPECT_TRUE(mxftest::Reported(c.message));
        const mxf::MDOTypePtr type = mxf::MDOType::FindByName("Small" + std::to_string(group), space, false);
        // A non-empty propertyType asks for the class with its item of that type; otherwise no
        // class with an Item may exist.
        if (*c.propertyType)
        {
            ASSERT_TRUE(type);
            const auto item = type->ChildrenByName().find("Item");
            ASSERT_NE(item, type->ChildrenByName().end());
            ASSERT_TRUE(item->second->ValueType);
            EXPECT_EQ(item->second->ValueType->Name, c.propertyType);
        }
        else
            EXPECT_FALSE(type && type->ChildrenByName().count("Item"));
        ++group;
    }
}

TEST_F(MetaDictionary, a_parent_class_without_identifier_is_given_the_one_its_subclass_names_it_by)
{
    SmallGroup small(31);
    small.AddType("TypeDefinitionInteger", "Byte");
    // The parent is listed in the group but made without an identifier.
    const MDObjectPtr parent = small.D.Make("ClassDefinition", "Parentless", "");
    small.D.Refer(small.Class, ParentClass, parent);
    small.D.Append(small.Group, ClassDefinitions, parent);
    const mxf::SymbolSpacePtr space(new mxf::SymbolSpace("urn:test:meta-parentless"));
    EXPECT_TRUE(mxf::LoadMetaDefinitions(small.Group, space));

    // After the load, the parent definition holds an identifier it did not have, read back here as
    // text.
    const std::string given = parent->GetChildString(Identification, "");
    EXPECT_FALSE(given.empty());
    const mxf::MDOTypePtr base = mxf::MDOType::FindByName("Parentless", space, false);
    ASSERT_TRUE(base);
    // That identifier is the new base class's label, and the subclass takes that base.
    EXPECT_EQ(UL(base->TypeUL), UL(mxf::ULFromText(given)));
    const mxf::MDOTypePtr derived = mxf::MDOType::FindByName("Small31", space, false);
    ASSERT_TRUE(derived);
    EXPECT_EQ(derived->GetBase(), base.GetPtr());
    // No message about a missing class identifier is made for it.
    EXPECT_FALSE(mxftest::Reported("No valid Class ID"));
}

TEST_F(MetaDictionary, a_scheme_feeds_each_definition_of_its_one_list_to_the_right_half)
{
    Definitions d(30);
    const MDObjectPtr byte = d.Type("TypeDefinitionInteger", 1, "SchemeByte");
    const MDObjectPtr set = d.Make("ClassDefinition", "SchemeSet", d.Id(2, 1));
    const MDObjectPtr item = d.Make("PropertyDefinition", "Item", d.Id(3, 1));
    item->SetChildString(PropertyType, d.Id(1, 1));
    item->AddChild(LocalIdentification)->SetString("32512");
    d.Append(set, Properties, item);
    const MDObjectPtr stray = d.Make("PropertyDefinition", "Stray", d.Id(3, 2));
    stray->SetChildString(PropertyType, d.Id(1, 1));

    const MDObjectPtr scheme = d.Make("ExtensionScheme", "", "");
    // A class, a stray property and a type go into the scheme's one list, in that order.
    for (const MDObjectPtr& definition : {set, stray, byte})
        d.Append(scheme, Label("06 0e 2b 34 01 01 01 0d 06 01 01 07 1f 00 00 00"), definition);
    const mxf::SymbolSpacePtr space(new mxf::SymbolSpace("urn:test:meta-scheme"));
    // The loader sorts them by kind: the type becomes a type, the class a class with its Item, and
    // the stray property, which no class owns, becomes nothing.
    EXPECT_TRUE(mxf::LoadMetaDefinitions(scheme, space));

    ASSERT_TRUE(TypeIn(space, "SchemeByte"));
    // SchemeSet is a class and not a type.
    EXPECT_FALSE(TypeIn(space, "SchemeSet"));
    const mxf::MDOTypePtr type = mxf::MDOType::FindByName("SchemeSet", space, false);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->ChildNames(), (std::list<std::string>{"Item"}));
    // A scheme's properties keep no local tag of their own.
    EXPECT_EQ(type->ChildrenByName().at("Item")->StaticTag, 0u);
    // Stray is not made a class.
    EXPECT_FALSE(mxf::MDOType::FindByName("Stray", space, false));
    // No definition was skipped.
    EXPECT_FALSE(mxftest::Reported("Skipping"));
}

// Every object that the group reaches through its references, the group first.
void Collect(const MDObjectPtr& object, std::vector<MDObjectPtr>& objects,
             std::set<const mxf::MDObject*>& seen)
{
    // The set of addresses stops cycles and keeps an object reached twice, such as MetaUInt16, to
    // one copy.
    if (!seen.insert(object.GetPtr()).second)
        return;
    objects.push_back(object);
    // Children are walked with a stack and only references recurse, so depth grows with chains of
    // references, not with the nesting of lists.
    std::vector<MDObjectPtr> pending{object};
    while (!pending.empty())
    {
        const MDObjectPtr next = pending.back();
        pending.pop_back();
        for (const auto& [label, child] : *next)
        {
            // A referenced object is collected at once, before the rest of this object's children,
            // so each target follows the object that names it.
            if (const MDObjectPtr target(child->GetReferencedObject()); target)
                Collect(target, objects, seen);
            // Every child is pushed, references included, so entries of lists inside lists are
            // reached.
            pending.push_back(child);
        }
    }
}

TEST_F(MetaDictionary, an_extension_group_written_to_a_header_partition_and_read_back_loads_the_same)
{
    Extension extension(40);
    std::vector<MDObjectPtr> objects;
    std::set<const mxf::MDObject*> seen;
    // objects now holds the group and everything it reaches, each once.
    Collect(extension.Group, objects, seen);
    const mxf::PrimerPtr primer(new mxf::Primer);
    const mxf::DataChunkPtr sets(new mxf::DataChunk);
    for (const MDObjectPtr& object : objects)
        object->EncodeObject(sets, nullptr, primer, 4);
    std::vector<std::pair<std::uint16_t, std::string>> entries;
    // The primer's tags are turned into PrimerPack entries, each label as lower-case hex text.
    for (const auto& [tag, label] : primer->Tags())
    {
        std::string hex;
        for (const std::uint8_t byte : label.GetArray())
            hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
        entries.emplace_back(tag, hex);
    }
    const mxftest::ByteString metadata =
        mxftest::PrimerPack(entries) + mxftest::ByteString(sets->Data(), sets->Data() + sets->Size());

    // The header partition's byte count is the metadata size, and a footer partition follows, as
    // in a file.
    const mxf::MXFFilePtr file = mxftest::MemoryFile(mxftest::PartitionPack("0204", metadata.size()) +
                                                     metadata + mxftest::PartitionPack("0404", 0));
    const mxf::PartitionPtr partition = file->ReadPartition();
    ASSERT_TRUE(partition);
    // ReadMetadata returns the number of bytes it read, which must be all of the metadata.
    EXPECT_EQ(partition->ReadMetadata(), metadata.size());
    MDObjectPtr group;
    // The group is found among the top-level objects as the one of kind MetaDictionary.
    for (const MDObjectPtr& object : partition->TopLevelObjects)
        if (object->IsKindOf(UL(mxftest::ClassNamed("MetaDictionary")->TypeUL)))
            group = object;
    ASSERT_TRUE(group);
    EXPECT_EQ(mxftest::Errors(), (std::vector<std::string>{}));

    const mxf::SymbolSpacePtr space(new mxf::SymbolSpace("urn:test:meta-file"));
    // Loaded from decoded objects, the group must give the same types and classes as the one built
    // in memory.
    EXPECT_TRUE(mxf::LoadMetaDefinitions(group, space));
    EXPECT_EQ(mxftest::Errors(), (std::vector<std::string>{}));
    for (const char* name :
         {"MetaUInt16", "MetaChar", "MetaText", "MetaTriple", "MetaList", "MetaSet", "MetaCount",
          "MetaStream", "MetaPoint", "MetaColour", "MetaPartRef", "MetaThingRef"})
        EXPECT_TRUE(TypeIn(space, name)) << name;
    EXPECT_EQ(TypeIn(space, "MetaList")->GetBase(), TypeIn(space, "MetaUInt16").GetPtr());
    EXPECT_EQ(TypeIn(space, "MetaColour")->EnumValues().size(), 3u);
    const mxf::MDOTypePtr part = mxf::MDOType::FindByName("MetaPart", space, false);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->GetBase(), mxf::MDOType::FindByName("MetaThing", space, false).GetPtr());
    // The local tag and the Usage from IsOptional 0 survive the round trip.
    EXPECT_EQ(part->ChildrenByName().at("Values")->StaticTag, 0x7f06u);
    EXPECT_EQ(part->ChildrenByName().at("Count")->Usage, 4);
}

} // namespace
