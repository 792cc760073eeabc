; Sets its own Ctrl-C and critical-error handlers, then runs VECCHILD.COM, which finds them in
; its prefix and in the vectors and changes both before it ends. Exit code: the child's (3 when
; it found what it should) + 4 when both vectors are the parent's own again after the child.
        org     100h
        mov     sp, stack_top
        mov     bx, (end_of_program - $$ + 100h + 15) / 16
        mov     ah, 4Ah
        int     21h                     ; the rest of memory for the child
        mov     dx, on_break
        mov     ax, 2523h
        int     21h
        mov     dx, on_error
        mov     ax, 2524h
        int     21h
        mov     [block + 4], cs
        mov     [block + 8], cs
        mov     [block + 12], cs
        mov     dx, child
        mov     bx, block
        mov     ax, 4B00h
        int     21h
        jc      .failed
        mov     ah, 4Dh
        int     21h
        mov     [code], al
        mov     ax, 3523h
        int     21h
        cmp     bx, on_break
        jne     .done
        mov     ax, es
        mov     bx, cs
        cmp     ax, bx
        jne     .done
        mov     ax, 3524h
        int     21h
        cmp     bx, on_error
        jne     .done
        or      byte [code], 4
.done:  mov     al, [code]
        mov     ah, 4Ch
        int     21h
.failed: mov    ax, 4CFFh
        int     21h
on_break: iret
on_error: mov   al, 3
        iret
child:  db      "VECCHILD.COM", 0
block:  dw      0, tail, 0, fcb, 0, fcb, 0
tail:   db      0, 13
fcb:    times 16 db 0
code:   db      0
        times   128 db 0
stack_top:
end_of_program:
