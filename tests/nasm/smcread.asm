; A routine that ran is overwritten by DOS: a read (3Fh) of CODE.BIN (mov al, 2; ret) into it, as
; an overlay loader reads code. Exit code 2: the code DOS read ran.
        org     100h
        call    routine
        mov     dx, name
        mov     ax, 3D00h
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, 3
        mov     dx, routine
        int     21h
        jc      failed
        call    routine
        mov     ah, 4Ch
        int     21h
failed: mov     ax, 4CFFh
        int     21h
routine:
        mov     al, 1
        ret
name:   db      "CODE.BIN", 0
