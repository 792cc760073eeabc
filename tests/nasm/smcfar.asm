; A routine entered only by far calls, in a page whose first code ran elsewhere in it, so that no
; run of the CPU starts at the routine, is changed by a store and then by DOS's read (3Fh) of
; CODE.BIN (mov al, 3; retf) over it. Exit code 23h: each new code ran.
        org     100h
        mov     ax, cs
        add     ax, 10FFh       ; a page of its own, well beyond this program
        and     ax, 0FF00h
        mov     es, ax
        mov     [far_routine + 2], ax
        mov     [far_stub + 2], ax
        cld
        xor     di, di          ; the routine at the page's start
        mov     si, routine
        mov     cx, routine_end - routine
        rep     movsb
        mov     di, 800h        ; a far return in its middle, which runs first
        mov     al, 0CBh
        stosb
        call    far [far_stub]
        call    far [far_routine]
        cmp     al, 1
        jne     failed
        mov     byte [es:value - routine], 2
        call    far [far_routine]
        mov     [second], al
        mov     dx, name
        mov     ax, 3D00h
        int     21h
        jc      failed
        push    ds
        push    es
        pop     ds
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, 3
        xor     dx, dx
        int     21h
        pop     ds
        jc      failed
        call    far [far_routine]
        mov     cl, 4
        mov     bl, [second]
        shl     bl, cl
        or      al, bl
        mov     ah, 4Ch
        int     21h
failed: mov     ax, 4CFFh
        int     21h
far_routine:    dw 0, 0
far_stub:       dw 800h, 0
second:         db 0
name:   db      "CODE.BIN", 0
routine:
        mov     al, 1
value   equ     $ - 1
        retf
routine_end:
