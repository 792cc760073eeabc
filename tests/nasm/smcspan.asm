; DOS's read (3Fh) of CODE.BIN (16 bytes, then mov al, 2; retf) from 16 bytes before a page that
; holds a routine that ran, into the routine: the read starts in a page no code ran from. Exit
; code 2: the code DOS read ran.
        org     100h
        mov     ax, cs
        add     ax, 10FFh       ; a page of its own, well beyond this program
        and     ax, 0FF00h
        mov     es, ax
        mov     [far_routine + 2], ax
        cld
        xor     di, di
        mov     si, routine
        mov     cx, routine_end - routine
        rep     movsb
        call    far [far_routine]
        cmp     al, 1
        jne     failed
        mov     dx, name
        mov     ax, 3D00h
        int     21h
        jc      failed
        mov     bx, ax
        mov     ax, es
        dec     ax              ; 16 bytes before the page
        mov     ds, ax
        mov     ah, 3Fh
        mov     cx, 19
        xor     dx, dx
        int     21h
        push    cs
        pop     ds
        jc      failed
        call    far [far_routine]
        mov     ah, 4Ch
        int     21h
failed: mov     ax, 4CFFh
        int     21h
far_routine:    dw 0, 0
name:   db      "CODE.BIN", 0
routine:
        mov     al, 1
        retf
routine_end:
