; Run by VECPSP.COM: its prefix keeps the Ctrl-C handler the vector holds (0Eh) and the return
; into the parent as the terminate address (0Ah, in the parent's segment). It then sets both
; handlers to its own and ends. Exit code: 1 when the prefix's 0Eh is the INT 23h vector, + 2
; when the terminate address is in the parent's segment.
        org     100h
        xor     bl, bl
        mov     ax, 3523h
        int     21h
        cmp     bx, [0Eh]
        jne     .next
        mov     ax, es
        cmp     ax, [10h]
        jne     .next
        or      byte [result], 1
.next:  mov     ax, [0Ch]
        cmp     ax, [16h]               ; the parent's prefix: its .COM segment
        jne     .set
        or      byte [result], 2
.set:   mov     dx, mine
        mov     ax, 2523h
        int     21h
        mov     ax, 2524h
        int     21h
        mov     al, [result]
        mov     ah, 4Ch
        int     21h
mine:   iret
result: db      0
