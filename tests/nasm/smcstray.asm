; A routine runs; a byte elsewhere in its page is written, over no translated code; the routine
; is rewritten and runs again. The exit code is what it returned the second time (2: the new
; code ran, 1: the old translation).
        org     100h
        call    routine
        mov     byte [spare], 0
        mov     byte [routine + 1], 2
        call    routine
        mov     ah, 4Ch
        int     21h
routine:
        mov     al, 1
        ret
spare:  db      0
