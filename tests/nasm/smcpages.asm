; A routine that runs across a 4 KiB boundary of memory is changed in its second page after it
; ran. Exit code 2: the new code ran.
        org     100h
        mov     ax, cs          ; where the page boundary falls within this segment
        mov     cl, 4
        shl     ax, cl
        neg     ax
        and     ax, 0FFFh       ; the offset of the first page boundary
        add     ax, 1000h       ; one further on, well beyond this code
        mov     di, ax
        sub     di, 8           ; the routine starts 8 bytes before the boundary
        mov     si, routine
        mov     cx, routine_end - routine
        cld
        rep     movsb
        sub     di, routine_end - routine
        mov     [entry], di
        call    [entry]
        mov     bx, [entry]
        mov     byte [bx + value - routine], 2
        call    [entry]
        mov     ah, 4Ch
        int     21h
entry:  dw      0
routine:
        times   10 nop          ; the boundary falls in here
        mov     al, 1
value   equ     $ - 1
        ret
routine_end:
