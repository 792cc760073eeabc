; A routine that ran is rewritten through another segment:offset pair naming the same bytes
; (the segment one paragraph up). Exit code 2: the new code ran.
        org     100h
        call    routine
        mov     ax, cs
        inc     ax
        mov     es, ax
        mov     byte [es:routine + 1 - 16], 2
        call    routine
        mov     ah, 4Ch
        int     21h
routine:
        mov     al, 1
        ret
