// The global allocation operators over msvcrt.dll's heap, as Microsoft's
// static runtime defines them for each module. Without exceptions a failed
// allocation gives null; code that must survive it allocates with malloc.
#include <stddef.h>
#include <stdlib.h>

void* operator new(size_t size) { return malloc(size ? size : 1); }
void* operator new[](size_t size) { return malloc(size ? size : 1); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
