; A C runtime's start-up: isatty on handles 0 to 4 (IOCTL 4400h), all asked before anything is
; written, then a line per handle: its number, D for a device or F for a file, the word in hex.
        org 100h
        xor bx, bx
.ask:   mov ax, 4400h
        int 21h
        jc .fail
        mov di, bx
        shl di, 1
        mov [info + di], dx
        inc bx
        cmp bx, 5
        jb .ask

        xor bx, bx
.show:  mov dl, bl
        add dl, '0'
        call putc
        mov dl, ':'
        call putc
        mov di, bx
        shl di, 1
        mov si, [info + di]
        mov dl, 'F'
        test si, 80h
        jz .kind
        mov dl, 'D'
.kind:  call putc
        mov cx, 4
.digit: rol si, 4
        mov dx, si
        and dx, 0Fh
        add dl, '0'
        cmp dl, '9'
        jbe .put
        add dl, 'A' - '9' - 1
.put:   call putc
        loop .digit
        mov dl, 13
        call putc
        mov dl, 10
        call putc
        inc bx
        cmp bx, 5
        jb .show
        mov ax, 4C00h
        int 21h
.fail:  mov ax, 4C01h
        int 21h

putc:   mov ah, 02h
        int 21h
        ret

info    times 5 dw 0
