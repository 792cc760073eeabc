; The stack lies in the page of the code: every call and push is a write there. A routine that
; ran is rewritten between pushes. Exit code 2: the new code ran.
        org     100h
        mov     sp, stack_top
        call    routine
        push    ax
        mov     byte [routine + 1], 2
        pop     bx
        call    routine
        mov     ah, 4Ch
        int     21h
routine:
        mov     al, 1
        ret
        times   64 db 0
stack_top:
