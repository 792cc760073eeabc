; The instruction after a store is changed by the store, and a jump follows it, as programs for
; the 386 and 486 jump after changing code to be run next. Exit code 2: the new code ran.
        org     100h
        mov     byte [next + 1], 2
        jmp     short next
next:   mov     al, 1
        mov     ah, 4Ch
        int     21h
