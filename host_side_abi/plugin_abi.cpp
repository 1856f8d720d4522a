// The walk through Microsoft's run-time type information (32-bit x86) that a
// host's dynamic_cast makes: entry -1 of a part's table points at the
// object's locator, which gives the part's place in the complete object and
// the class hierarchy with the place of every base.
#include "plugin_abi.h"

#include <string.h>

namespace plugin_abi {
namespace {

struct TypeDescriptor {
  const void* table;
  void* spare;
  char name[1];  // decorated, ".?AVVitrelPlug@@"
};

struct MemberDisplacement {
  int32_t member;        // offset of the base from the start of its container
  int32_t virtualBase;   // -1: not a virtual base; else offset of the virtual-base table pointer
  int32_t tableEntry;    // offset of the base's entry in that table
};

struct BaseClassDescriptor {
  const TypeDescriptor* type;
  uint32_t containedBases;
  MemberDisplacement where;
  uint32_t attributes;
};

enum : uint32_t { kNotVisible = 1, kAmbiguous = 2, kPrivateOrProtected = 4 };

struct ClassHierarchyDescriptor {
  uint32_t signature;
  uint32_t attributes;
  uint32_t baseCount;
  const BaseClassDescriptor* const* bases;  // the class itself first
};

struct CompleteObjectLocator {
  uint32_t signature;
  uint32_t offset;             // of this part's table pointer in the complete object
  uint32_t constructorOffset;  // non-zero: a displacement lies this far before the part
  const TypeDescriptor* type;
  const ClassHierarchyDescriptor* hierarchy;
};

const CompleteObjectLocator* Locator(const void* part) {
  const Table table = *static_cast<const Table*>(part);
  return static_cast<const CompleteObjectLocator*>(table[-1]);
}

}  // namespace

BYTE* CompleteObject(const void* part) {
  const CompleteObjectLocator* locator = Locator(part);
  BYTE* at = const_cast<BYTE*>(static_cast<const BYTE*>(part));
  BYTE* complete = at - locator->offset;
  // A virtual base's place may be displaced while a constructor or destructor
  // runs; the displacement is 0 otherwise.
  if (locator->constructorOffset) complete -= *reinterpret_cast<const int32_t*>(at - locator->constructorOffset);
  return complete;
}

const char* CompleteClassName(const void* part) { return Locator(part)->type->name; }

void* FindPart(const void* part, const char* decoratedName) {
  BYTE* complete = CompleteObject(part);
  const ClassHierarchyDescriptor* hierarchy = Locator(part)->hierarchy;
  for (uint32_t i = 0; i < hierarchy->baseCount; ++i) {
    const BaseClassDescriptor* base = hierarchy->bases[i];
    if (strcmp(base->type->name, decoratedName) != 0) continue;
    if (base->attributes & (kNotVisible | kAmbiguous | kPrivateOrProtected)) return nullptr;
    BYTE* container = complete;
    if (base->where.virtualBase >= 0) {
      const BYTE* virtualBaseTable = *reinterpret_cast<BYTE* const*>(complete + base->where.virtualBase);
      container += base->where.virtualBase + *reinterpret_cast<const int32_t*>(virtualBaseTable + base->where.tableEntry);
    }
    return container + base->where.member;
  }
  return nullptr;
}

}  // namespace plugin_abi
