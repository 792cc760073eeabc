; A routine that ran is copied over twice with REP MOVSB, and runs after each copy. The exit code
; is the sum of what the two later runs returned: 5 when both copies were seen.
        org     100h
        call    routine
        mov     si, two
        call    replace
        call    routine
        mov     bl, al
        mov     si, three
        call    replace
        call    routine
        add     al, bl
        mov     ah, 4Ch
        int     21h
replace:
        mov     di, routine
        mov     cx, 3
        cld
        rep     movsb
        ret
routine:
        mov     al, 1
        ret
two:    mov     al, 2
        ret
three:  mov     al, 3
        ret
