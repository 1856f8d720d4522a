/* _chkstk, the stack probe that the compiler calls in the prologue of every
 * function whose frame is larger than a page, with the frame size in EAX.
 * Windows commits a thread's stack one page at a time, as the guard page
 * below the committed part is touched; a frame that skipped the guard page
 * would fault. The probe touches each page from the current top of the stack
 * down to the new one, then moves ESP down by the frame size and returns to
 * its caller. It keeps every register but EAX and the flags, which the
 * compiler relies on (ECX and EDX may hold arguments). Microsoft's static
 * runtime gives each module its own; so does this one, and the modules import
 * nothing from ntdll.dll. */

/* The probe's own COMDAT section, so that the linker drops it from a module
 * that has no large frame. */
__asm__(
    "  .section .text$_chkstk,\"xr\",discard,__chkstk\n"
    "  .globl __chkstk\n"
    "__chkstk:\n"
    "  pushl %ecx\n"
    /* ECX: the slot that the return address takes under the new frame, just
     * below the frame, where the caller's ESP was before the call less the
     * frame size; the return then leaves ESP at the frame's bottom. */
    "  leal 4(%esp), %ecx\n"
    "  subl %eax, %ecx\n"
    /* A frame larger than the address space below: probe down until the
     * stack overflows rather than wrap around. */
    "  jae 1f\n"
    "  xorl %ecx, %ecx\n"
    "1:\n"
    /* EAX: the start of the page that holds the current top, committed. */
    "  movl %esp, %eax\n"
    "  andl $-4096, %eax\n"
    "2:\n"
    "  cmpl %ecx, %eax\n"
    "  jbe 3f\n"
    "  subl $4096, %eax\n"
    "  testl %eax, (%eax)\n"
    "  jmp 2b\n"
    "3:\n"
    /* Every page down to the new slot is touched: give the caller back its
     * ECX, move ESP to the slot and the return address into it. */
    "  movl %ecx, %eax\n"
    "  popl %ecx\n"
    "  xchgl %eax, %esp\n"
    "  movl (%eax), %eax\n"
    "  movl %eax, (%esp)\n"
    "  ret\n");
