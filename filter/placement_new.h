// Placement new, which <new> declares. The DLL's build in Microsoft's object
// model has no C++ library, so there it is declared here, as <new> would.
#pragma once

#if defined(_MSC_VER)
#include <stddef.h>
inline void* operator new(size_t, void* place) noexcept { return place; }
inline void operator delete(void*, void*) noexcept {}
#else
#include <new>
#endif
