// The web-process module's bytes, taken into the executable as they were built.
  .section .rodata
  .balign 16
  .global kova_memory_release_module
kova_memory_release_module:
  .incbin KOVA_MEMORY_RELEASE_MODULE
  .global kova_memory_release_module_end
kova_memory_release_module_end:
  .section .note.GNU-stack,"",@progbits
