; Looks at the keys typed ahead in the BIOS's buffer (0040:001A head, 001C tail), then empties
; it as programs do, setting the head to the tail. Exit code: the keys found there, + 16 when the
; first is "a" (scan code 1Eh), + 32 when the keyboard BIOS then has no key.
        org     100h
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:1Ch]
        sub     ax, [es:1Ah]
        shr     ax, 1
        mov     [result], al
        mov     bx, [es:1Ah]
        cmp     word [es:bx], 1E61h
        jne     .flush
        or      byte [result], 16
.flush: mov     ax, [es:1Ch]
        mov     [es:1Ah], ax
        mov     ah, 1
        int     16h
        jnz     .done
        or      byte [result], 32
.done:  mov     al, [result]
        mov     ah, 4Ch
        int     21h
result: db      0
