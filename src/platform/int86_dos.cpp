// The DOS build's backend: program entry, the register glove box, and the compiler's helpers.
#include "int86.h"

extern "C" char __stack_bottom[];

// One branch of the glove box: the INT instruction for interrupt n, taken when it is asked for.
#define TV4_GLOVE_BOX_BRANCH(n) \
  "    cmpb $" #n ", %cs:int86_number\n    jne 1f\n    int $" #n "\n    jmp 2f\n1:\n"

// Entry at 100h. Bytes 2 to 7 carry a signature and the image and memory ends, which the EXE
// header writer reads. DOS enters a .COM (and our .EXE, whose header sets CS = SS = PSP) with
// the segments on the prefix.
//
// Up to the end of the two checks the code is 8086 code, so that an older processor or DOS 1
// gets a message instead of a hang. The processor comes first: on a DOS 1 machine with an 8086
// the processor is what no DOS would mend. FLAGS bits 12 to 15 are always set on an 8086 or
// 8088 (and 80186), always clear on a 286 in real mode, settable (but for bit 15) on a 386.
// The message's exit tries 4Ch, which DOS 1 does not know (it returns), then INT 20h. DOS 1
// answers 30h, a function it does not know either, with AL = 0.
//
// Then the stack moves to its place above the data, .bss is cleared four bytes a repetition (an
// emulated CPU may translate each repetition as a block of its own), the high half of ESP is
// zero (the compiler addresses the stack with ESP).
asm(R"(
    .section .text.start,"ax",@progbits
    .code16
    .globl _start
_start:
    jmp 1f
    .ascii "TV"
    .word __image_end
    .word __stack_top
1:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    pushfw
    popw %ax
    movw %ax, %cx
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je 8f
    movw %cx, %ax
    orw $0xF000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %cx
    popfw
    testw $0xF000, %ax
    jz 8f
    movb $0x30, %ah
    int $0x21
    testb %al, %al
    jz 9f

    cli
    movw %cs, %ax
    movw %ax, %ss
    movl $__stack_top, %esp
    sti
    cld
    movw $__bss_start, %di
    movw $__bss_dwords, %cx
    xorl %eax, %eax
    rep stosl
    calll program_main
    movw $0x4C00, %ax
    int $0x21

8:
    movw $old_processor, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
    int $0x20
9:
    movw $old_dos, %dx
    movb $0x09, %ah
    int $0x21
    int $0x20
old_processor: .ascii "This program requires an 80386 or later processor.\r\n$"
old_dos: .ascii "Incorrect DOS version\r\n$"

    .text
    .globl glove_box
    .type glove_box, @function
# void glove_box(uint8_t intno, Regs86* r): the number in AL, r in EDX (regparm), reached by
# calll. r stays in the EDX that PUSHAL keeps.
glove_box:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movb %al, %cs:int86_number
    movl %esp, %cs:int86_saved_esp
    movw %dx, %si
    movl 4(%si), %ebx
    movl 8(%si), %ecx
    movl 12(%si), %edx
    movl 20(%si), %edi
    movl 0(%si), %eax
    movw 26(%si), %es
    pushw 24(%si)
    movl 16(%si), %esi
    popw %ds
)" TV4_GLOVE_BOX_INTERRUPTS(TV4_GLOVE_BOX_BRANCH) R"(2:
    # Only CS is certain here: DOS 2 returns from EXEC with SS, SP and DS lost. In the tiny
    # model the stack and data live in the code segment, so both come back from CS.
    movw %ax, %cs:int86_ax
    movw %cs, %ax
    movw %ax, %ss
    movl %cs:int86_saved_esp, %esp
    movw %cs:int86_ax, %ax
    pushfw
    pushw %ds
    pushl %esi
    movw %cs, %si
    movw %si, %ds
    # r from PUSHAL's EDX, above ESI, DS, the flags (8 bytes), the four segment registers (8)
    # and PUSHAL's EDI, ESI, EBP, ESP and EBX (20). POPAL puts BP back.
    movw %sp, %bp
    movw 36(%bp), %si
    popl 16(%si)
    popw 24(%si)
    popw 28(%si)
    movl %eax, 0(%si)
    movl %ebx, 4(%si)
    movl %ecx, 8(%si)
    movl %edx, 12(%si)
    movl %edi, 20(%si)
    movw %es, 26(%si)
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    cld
    retl
# bool dos_catch_break(): a setjmp whose longjmp is the INT 23h handler. It keeps the caller's
# stack pointer, return address and callee-saved registers, then points INT 23h (25h) here. A
# section of its own, with what it keeps, which programs that never call it leave out.
    .section .text.dos_catch_break,"ax",@progbits
    .globl dos_catch_break
    .type dos_catch_break, @function
dos_catch_break:
    popl %cs:break_ret
    movl %esp, %cs:break_esp
    movl %ebp, %cs:break_ebp
    movl %ebx, %cs:break_ebx
    movl %esi, %cs:break_esi
    movl %edi, %cs:break_edi
    pushl %cs:break_ret
    cmpw $0, %cs:break_old+2
    jne 1f
    pushw %es
    movw $0x3523, %ax
    int $0x21
    movw %bx, %cs:break_old
    movw %es, %cs:break_old+2
    popw %es
    movl %cs:break_ebx, %ebx
1:  movw $0x2523, %ax
    movw $break_handler, %dx
    int $0x21
    xorl %eax, %eax
    retl
# Entered by DOS on Ctrl-C with only CS certain: back to the caller of dos_catch_break with 1.
# DOS keeps the vector while a child runs; the child's Ctrl-C goes on to the handler that was
# there before ours, which ends the child.
break_handler:
    cmpb $0, %cs:dos_exec_running
    je 1f
    ljmpw *%cs:break_old
1:  cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl %cs:break_esp, %esp
    sti
    cld
    movl %cs:break_ebp, %ebp
    movl %cs:break_ebx, %ebx
    movl %cs:break_esi, %esi
    movl %cs:break_edi, %edi
    movl $1, %eax
    jmpw *%cs:break_ret
# The break handlers' and the glove box's variables lie with the data, not beside the code: a PC
# that checks for code rewritten under it (a 486's prefetch queue, a Pentium's caches, an
# emulator's translations) makes a store into a page of code slow.
    .section .bss.dos_catch_break,"aw",@nobits
break_old: .long 0
break_ret: .long 0
break_esp: .long 0
break_ebp: .long 0
break_ebx: .long 0
break_esi: .long 0
break_edi: .long 0
# void dos_set_break_handler(uint8_t (*handler)()): the handler in EAX (regparm). Keeps it and
# the stack pointer of its caller, then points INT 23h (25h) at break_to_handler. A section of
# its own, which programs that never call it leave out.
    .section .text.dos_set_break_handler,"ax",@progbits
    .globl dos_set_break_handler
    .type dos_set_break_handler, @function
dos_set_break_handler:
    movl %eax, %cs:handler_address
    leal 4(%esp), %eax
    movl %eax, %cs:handler_esp
    movw $0x2523, %ax
    movw $break_to_handler, %dx
    int $0x21
    retl
# Entered by DOS on Ctrl-C with only CS certain: the handler runs on the stack of the call that
# installed it (what lay deeper is given up), and the program ends with its answer.
break_to_handler:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl %cs:handler_esp, %esp
    sti
    cld
    calll *%cs:handler_address
    movb $0x4C, %ah
    int $0x21
    .section .bss.dos_set_break_handler,"aw",@nobits
handler_address: .long 0
handler_esp: .long 0
    .section .bss
int86_saved_esp: .long 0
int86_ax: .word 0
int86_number: .byte 0
    .text
    .code16gcc
)");

uint16_t stack_paragraph() { return uint16_t(uintptr_t(__stack_bottom) >> 4); }

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  while (n--) *d++ = *s++;
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return dst;
}

void* memset(void* dst, int c, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  while (n--) *d++ = uint8_t(c);
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  for (; n; --n, ++x, ++y)
    if (*x != *y) return *x - *y;
  return 0;
}

}  // extern "C"
