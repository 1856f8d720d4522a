/* Pieces that Microsoft's static runtime library gives every module and that
 * msvcrt.dll does not export. Linked into every module of this object model. */
#include <windows.h>

typedef void(__cdecl* Initializer)(void);

/* The compiler puts a pointer to each static constructor into .CRT$XCU; the
 * linker orders the sections by name, so these two bracket the table. */
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)
__declspec(allocate(".CRT$XCA")) const Initializer __xc_a[] = {0};
__declspec(allocate(".CRT$XCZ")) const Initializer __xc_z[] = {0};

/* Every object that uses floating point refers to this symbol. */
int _fltused = 0x9875;

/* The table of class type_info, which every type descriptor of the run-time
 * type information points at. msvcrt.dll exports type_info's members but not
 * this table. Its one slot is the deleting destructor; type descriptors are
 * static and never deleted. */
static void* __thiscall TypeInfoDeletingDestructor(void* self, unsigned int flags) {
  (void)flags;
  return self;
}
const void* const typeInfoTable[1] __asm__("??_7type_info@@6B@") = {(const void*)TypeInfoDeletingDestructor};

/* The load configuration that points the loader at the table of safe
 * exception handlers, which lld-link builds for 32-bit x86. The size is the
 * layout that ends with the handler count, which every Windows version reads. */
extern const void* __safe_se_handler_table[];
extern const unsigned char __safe_se_handler_count; /* an absolute symbol: its address is the count */
const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {
    .Size = 72,
    .SEHandlerTable = (DWORD)__safe_se_handler_table,
    .SEHandlerCount = (DWORD)&__safe_se_handler_count,
};
