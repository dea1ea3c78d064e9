# zuna_embed_binary(<target> <file> <symbol>): a static library that carries
# <file> as bytes between the symbols <symbol> and <symbol>_end. The bytes are
# pulled in by the assembler, so the build never writes a copy of the file.
function(zuna_embed_binary target file symbol)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}.S)
  file(WRITE ${asm}.in
"    .section .rodata.${symbol},\"a\",@progbits
    .balign 64
    .globl ${symbol}
${symbol}:
    .incbin \"${file}\"
    .globl ${symbol}_end
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  add_library(${target} STATIC ${asm})
endfunction()
