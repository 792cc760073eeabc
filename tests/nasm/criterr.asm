; Changes to A:\ on a drive that is not ready, with its own critical-error handler, which answers
; with the letters of the command tail in turn (I ignore, R retry, A abort, F fail). Exit code:
; the call's error in bits 0-4 (83 fail on INT 24h: 19; 21 not ready: 21; 0 when it succeeded),
; + 32 when every call of the handler had AL 0 (drive A), DI's low byte 2 (not ready) and AH's
; bit 7 clear (a disk), + 64 when the handler was called once more than it answered Retry.
        org     100h
        mov     dx, handler
        mov     ax, 2524h
        int     21h
        mov     byte [ok], 32
        mov     dx, root
        mov     ah, 3Bh
        int     21h
        jc      .failed
        xor     ax, ax
.failed: and    al, 31
        mov     bl, [calls]
        dec     bl
        cmp     bl, [retries]
        jne     .exit
        or      byte [ok], 64
.exit:  or      al, [ok]
        mov     ah, 4Ch
        int     21h
handler:
        cmp     al, 0
        jne     .bad
        mov     bx, di
        cmp     bl, 2
        jne     .bad
        test    ah, 80h
        jz      .answer
.bad:   mov     byte [cs:ok], 0
.answer: xor    bx, bx
        mov     bl, [cs:calls]
        inc     byte [cs:calls]
        mov     al, [cs:bx + 82h]       ; the tail after its space
        mov     ah, 0
        cmp     al, 'I'
        je      .give
        mov     ah, 1
        cmp     al, 'R'
        jne     .a
        inc     byte [cs:retries]
        jmp     .give
.a:     mov     ah, 2
        cmp     al, 'A'
        je      .give
        mov     ah, 3
.give:  mov     al, ah
        iret
root:   db      "A:\", 0
calls:  db      0
retries: db     0
ok:     db      0
