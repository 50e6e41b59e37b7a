/*
 * Builds and queries dictionary classes: construction with explicit formats and sizes, derivation
 * from a base that copies its fields and children, merging of children an ancestor gained later,
 * and lookups of children and ancestors by label. Children are kept three ways: a name map that
 * keeps the first child of each name, and two parallel lists of pointers and names in insertion
 * order. InsertChild and MergeBaseChildren keep the two lists in step. InheritFromBase takes the
 * base's key and length formats only where this class's are FromBase.
 */
#include "mxf/MDOType.h"

#include "mxf/Kinds.h"
#include "mxf/Labels.h"

namespace mxf
{

const UL& InstanceUIDLabel()
{
    // Built once, on first use, and shared by every caller. The local static's initialisation is
    // thread-safe.
    static const UL label(InstanceUIDKey);
    return label;
}

// A maxSize of 0 is stored as -1, meaning no maximum. TypeName is the value type's name when there
// is one, else the class's own name.
MDOType::MDOType(int containerKind, std::string rootName, std::string name, std::string detail,
                 const MDTypePtr& valueType, int keyFormat, int lenFormat, std::int32_t minSize,
                 std::int32_t maxSize, std::int32_t usage)
    : ContainerKind(containerKind), RootName(std::move(rootName)), ValueType(valueType),
      Name(std::move(name)), Detail(std::move(detail)), TypeName(valueType ? valueType->Name : Name),
      KeyFormat(keyFormat), LenFormat(lenFormat), MinSize(minSize), MaxSize(maxSize == 0 ? -1 : maxSize),
      Usage(usage)
{
}

// Defaults for a derived class: an item with no key format, BER lengths and no maximum size.
MDOType::MDOType()
    : ContainerKind(ITEM), KeyFormat(KeyFormats::None), LenFormat(LengthFormats::BER), MinSize(0),
      MaxSize(-1), Usage(0)
{
}

MDOTypePtr MDOType::FindChildByUL(const UL& label) const
{
    // Iterates in name order, so where two children match, the one whose name sorts first wins. A
    // child matches by its own label or by its value type's label.
    for (const auto& [name, child] : Children)
    {
        if (child->TypeUL && child->TypeUL->Matches(label))
            return child;
        if (child->ValueType && child->ValueType->TypeUL && child->ValueType->TypeUL->Matches(label))
            return child;
    }
    return MDOTypePtr();
}

std::pair<MDOType::ChildMap::iterator, bool> MDOType::InsertChild(const MDOTypePtr& child)
{
    // try_emplace leaves an existing child of the same name in the map, yet both lists still
    // receive the new child, so the lists can hold more entries than the map.
    auto entry = Children.try_emplace(child->Name, child);
    ChildOrder.push_back(child);
    ChildNameList.push_back(child->Name);
    return entry;
}

void MDOType::InheritFromBase(const MDOTypePtr& base)
{
    CopyInto(Key, base->Key);
    CopyInto(GlobalKey, base->GlobalKey);
    StaticTag = base->StaticTag;
    RootName = base->RootName;
    ContainerKind = base->ContainerKind;
    Detail = base->Detail;
    ValueType = base->ValueType;
    TypeName = base->TypeName;
    // A format already set on this class stays, and the set/pack swap below then follows from it.
    if (KeyFormat == KeyFormats::FromBase)
        KeyFormat = base->KeyFormat;
    if (LenFormat == LengthFormats::FromBase)
        LenFormat = base->LenFormat;
    MinSize = base->MinSize;
    MaxSize = base->MaxSize;
    // Whether items carry keys decides between a local set and a pack.
    if (ContainerKind == SET && KeyFormat == KeyFormats::None)
        ContainerKind = PACK;
    else if (ContainerKind == PACK && KeyFormat != KeyFormats::None)
        ContainerKind = SET;
    Usage = base->Usage;
    CopyInto(Default, base->Default);
    CopyInto(DValue, base->DValue);
    RefType = base->RefType;
    // The parent becomes the base's parent. Base and ContainingType are parent-style pointers, as
    // GetBase and GetParent read them.
    ContainingType = MDOTypePtr(base->GetParent());
    Base = base;
    // Any children this class held are dropped from the map, and the base's children are inserted
    // in the base's order.
    Children.clear();
    for (const MDOTypePtr& child : base->ChildOrder)
        InsertChild(child);
    RefTarget = MDOTypePtr(base->GetRefTarget());
    RefTargetName = base->RefTargetName;
}

void MDOType::MergeBaseChildren(const MDOTypePtr& ancestor)
{
    // child and childName walk this class's two lists in step with the ancestor's list. While they
    // match, nothing is inserted.
    auto child = ChildOrder.begin();
    auto childName = ChildNameList.begin();
    bool differs = false;
    for (const MDOTypePtr& inherited : ancestor->ChildOrder)
    {
        // Once a position differs, differs stays true and every later ancestor child is inserted
        // at the current place, after which the iterator still steps on. For example, own A,X
        // against ancestor A,B,C: A matches, B goes in before X, the iterator steps past X, and C
        // goes in at the end, giving A,B,X,C.
        differs = differs || child == ChildOrder.end() || childName == ChildNameList.end() ||
                  !(*child == inherited);
        // From the first difference on, the ancestor's children go in before this class's own.
        if (differs)
        {
            Children.try_emplace(inherited->Name, inherited);
            ChildOrder.insert(child, inherited);
            ChildNameList.insert(childName, inherited->Name);
        }
        // The iterators stop at the end of this class's lists, so any ancestor children left are
        // appended there.
        if (child != ChildOrder.end())
            ++child;
        if (childName != ChildNameList.end())
            ++childName;
    }
}

bool MDOType::IsKindOf(const UL& label) const
{
    // Walks up the Base chain from this class. A class with no label is passed over rather than
    // ending the walk.
    for (const MDOType* type = this; type; type = type->GetBase())
        if (type->TypeUL && type->TypeUL->Matches(label))
            return true;
    return false;
}

bool MDOType::HasInstanceUID() const
{
    // Only this class's child map is checked; it holds the base's children once InheritFromBase
    // has run. Members of members are not searched.
    for (const auto& [name, child] : Children)
        if (child->TypeUL && child->TypeUL->Matches(InstanceUIDLabel()))
            return true;
    return false;
}

} // namespace mxf
