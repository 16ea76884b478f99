// int __lumo_try(void (*fn)(u8*), u8* data, void (*catch_fn)(u8*, u8* exception))
//
// The one place where unwinding stops. The frame's personality is lumo_eh_personality and its
// LSDA covers the call of fn with a catching action, so any exception that leaves fn lands
// here; catch_fn then gets it and 1 is returned. Nothing but the call is covered: an
// exception that leaves catch_fn finds no handler in this frame.
//
// No callee-saved register is touched (data and catch_fn wait on the stack), so nothing needs
// restoring on either path and the normal path costs one frame adjustment and the call.
//
// Written as file-scope assembly in a C++ source (not a .S file) so that its debug
// information names the file as every other source does, relative to the repository.

asm(R"(
    .pushsection .text
    .globl  __lumo_try
    .type   __lumo_try, @function
    .p2align 4
__lumo_try:
    .cfi_startproc
    .cfi_personality 0x9b, DW.ref.lumo_eh_personality
    .cfi_lsda 0x1b, .Llumo_try_lsda
    subq    $24, %rsp    # data at 0, catch_fn at 8; the call sees a 16-byte aligned stack
    .cfi_adjust_cfa_offset 24
    movq    %rsi, (%rsp)
    movq    %rdx, 8(%rsp)
    movq    %rdi, %rax
    movq    %rsi, %rdi
.Llumo_try_call:
    call    *%rax
.Llumo_try_call_end:
    xorl    %eax, %eax
    addq    $24, %rsp
    .cfi_adjust_cfa_offset -24
    ret
    .cfi_adjust_cfa_offset 24
.Llumo_try_landing_pad:    # rax: the exception (register 0 of the personality)
    movq    (%rsp), %rdi
    movq    %rax, %rsi
    call    *8(%rsp)
    movl    $1, %eax
    addq    $24, %rsp
    .cfi_adjust_cfa_offset -24
    ret
    .cfi_endproc
    .size   __lumo_try, .-__lumo_try

# LSDA: landing-pad base omitted (the function start), a type table (indirect pc-relative
# sdata4) whose entry 1 is 0, call sites in uleb128, one record around the call with action 1,
# and the action record {filter 1, no next}: catch anything.
    .pushsection .gcc_except_table,"a",@progbits
    .p2align 2
.Llumo_try_lsda:
    .byte   0xff
    .byte   0x9b
    .uleb128 .Llumo_try_ttype_end - .Llumo_try_ttype_offset_end
.Llumo_try_ttype_offset_end:
    .byte   0x01
    .uleb128 .Llumo_try_call_sites_end - .Llumo_try_call_sites
.Llumo_try_call_sites:
    .uleb128 .Llumo_try_call - __lumo_try
    .uleb128 .Llumo_try_call_end - .Llumo_try_call
    .uleb128 .Llumo_try_landing_pad - __lumo_try
    .uleb128 1
.Llumo_try_call_sites_end:
    .byte   1    # filter 1
    .byte   0    # no next record
    .p2align 2
    .long   0    # type entry 1: any exception
.Llumo_try_ttype_end:
    .popsection

# The personality's address, in one hidden place per object that the CFI refers to.
    .hidden DW.ref.lumo_eh_personality
    .weak   DW.ref.lumo_eh_personality
    .pushsection .data.rel.local.DW.ref.lumo_eh_personality,"awG",@progbits,DW.ref.lumo_eh_personality,comdat
    .p2align 3
    .type   DW.ref.lumo_eh_personality, @object
    .size   DW.ref.lumo_eh_personality, 8
DW.ref.lumo_eh_personality:
    .quad   lumo_eh_personality
    .popsection
    .popsection
)");
