; Hooks INT 21h with a handler that counts the calls and chains to the vector it found, and sets
; a handler of its own for INT 60h. Exit code: the calls the hook saw (5: Set Vector 60h, Get
; Version, Get Vector 60h, a failing Change Directory, Set Vector 21h back) + 16 when INT 60h
; reached its handler + 32 when DOS's answers came back through the chain (version 5, carry and
; error 3 of the failing call, Get Vector giving the handler).
        org     100h
        mov     ax, 3521h
        int     21h
        mov     [old], bx
        mov     [old + 2], es
        mov     dx, hook
        mov     ax, 2521h
        int     21h
        mov     dx, handler60
        mov     ax, 2560h
        int     21h                     ; counted 1
        int     60h
        mov     ah, 30h
        int     21h                     ; counted 2
        cmp     al, 5
        jne     .wrong
        mov     ax, 3560h
        int     21h                     ; counted 3
        cmp     bx, handler60
        jne     .wrong
        mov     ax, es
        mov     bx, cs
        cmp     ax, bx
        jne     .wrong
        mov     dx, nowhere
        mov     ah, 3Bh
        stc
        cmc                             ; carry clear going in
        int     21h                     ; counted 4
        jnc     .wrong
        cmp     ax, 3
        jne     .wrong
        or      byte [result], 32
.wrong: push    ds
        lds     dx, [old]
        mov     ax, 2521h
        int     21h                     ; counted 5
        pop     ds
        mov     ah, 30h
        int     21h                     ; not counted
        mov     al, [count]
        or      al, [result]
        mov     ah, 4Ch
        int     21h
hook:   inc     byte [cs:count]
        jmp     far [cs:old]
handler60:
        or      byte [cs:result], 16
        iret
old:    dd      0
count:  db      0
result: db      0
nowhere: db     "\NO\SUCH\DIR", 0
