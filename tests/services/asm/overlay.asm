; An MZ overlay for Load Overlay (4B03h): a header of two paragraphs with one relocation, at
; offset 3 of the load module, which holds segment 0001h; the module is "OVL", the word, "END".
        db 'MZ'
        dw module_end - $$      ; bytes in the last page (the whole file is one page)
        dw 1                    ; pages
        dw 1                    ; relocations
        dw 2                    ; header paragraphs
        dw 0, 0FFFFh            ; min and max allocation
        dw 0, 0                 ; SS, SP
        dw 0                    ; checksum
        dw 0, 0                 ; IP, CS
        dw 1Ch                  ; the relocation table
        dw 0                    ; overlay number
        dw 3, 0                 ; the relocation: offset 3, segment 0
        times 32 - ($ - $$) db 0
        db 'OVL'
        dw 0001h
        db 'END'
module_end:
