/* Included first in every module built in Microsoft's object model. clang
 * knows these names as compiler built-ins on every target, while Wine's
 * winnt.h defines them as inline functions for 32-bit x86, as Windows' own
 * headers do: Wine's inline forms are renamed so that both can exist. */
#define _InterlockedAnd64 __wine_i386_InterlockedAnd64
#define _InterlockedCompareExchangePointer __wine_i386_InterlockedCompareExchangePointer
#define _InterlockedExchangeAdd64 __wine_i386_InterlockedExchangeAdd64
#define _InterlockedExchangePointer __wine_i386_InterlockedExchangePointer
#define _InterlockedIncrement64 __wine_i386_InterlockedIncrement64
#define _InterlockedDecrement64 __wine_i386_InterlockedDecrement64
#define _InterlockedOr64 __wine_i386_InterlockedOr64
#define _InterlockedXor64 __wine_i386_InterlockedXor64
