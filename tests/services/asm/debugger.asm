; A debugger's way with Load Program (4B01h): EXIT7.COM is loaded, not run; its prefix is
; checked (the far call at 05h, the terminate address at 0Ah: back here, after the call), made
; to end here instead, made current, and the program entered at the CS:IP DOS gave on the stack
; DOS gave. When it ends, DOS comes back to `back` with this program's prefix current: the
; return code is then 7. The exit code is the child's plus 10h; 1 when a check fails.
        org 100h
        mov sp, stack_top
        mov ah, 4Ah             ; keep 64 KiB, give the rest back
        mov bx, 1000h
        int 21h
        mov [block + 4], cs     ; the command tail and the FCBs are this program's
        mov [block + 8], cs
        mov [block + 12], cs
        mov ax, 4B01h
        mov dx, child
        mov bx, block
        int 21h
after_load:
        jc fail
        mov ah, 62h             ; the child's prefix is current
        int 21h
        mov [child_psp], bx
        mov ax, cs
        cmp bx, ax
        je fail
        mov es, bx
        cmp byte [es:05h], 9Ah  ; CALL FAR
        jne fail
        cmp word [es:0Ah], after_load
        jne fail
        cmp [es:0Ch], ax
        jne fail
        mov word [es:0Ah], back ; it ends here instead
        mov ah, 50h             ; this program's prefix again, then the child's
        mov bx, cs
        int 21h
        mov ah, 50h
        mov bx, [child_psp]
        int 21h
        les di, [block + 0Eh]   ; the child's stack: the AX it starts with on top
        cmp word [es:di], 0
        jne fail
        mov ax, [child_psp]
        cli
        mov ss, [block + 10h]
        mov sp, [block + 0Eh]
        sti
        pop bx                  ; AX as DOS would start the child with it
        push word [cs:block + 14h]
        push word [cs:block + 12h]
        mov ds, ax
        mov es, ax
        mov ax, bx
        retf                    ; into the child
back:   push cs
        pop ds
        mov ah, 62h             ; this program is current again
        int 21h
        mov ax, cs
        cmp bx, ax
        jne fail
        mov ah, 4Dh
        int 21h
        cmp ax, 0007h
        jne fail
        mov dx, done
        mov ah, 09h
        int 21h
        mov ax, 4C17h
        int 21h
fail:   push cs
        pop ds
        mov dx, failed
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h

child     db 'EXIT7.COM', 0
tail      db 0, 13
fcb       db 0, '           '
block     dw 0, tail, 0, fcb, 0, fcb, 0
          dw 0, 0, 0, 0         ; SS:SP and CS:IP, from DOS
child_psp dw 0
done      db 'back from the child', 13, 10, '$'
failed    db 'a check failed', 13, 10, '$'
          align 2
          times 256 db 0
stack_top:
