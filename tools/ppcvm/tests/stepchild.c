/* A child for single-step tests: straight-line code from its entry point to
   an exit system call with status 42, no C library. */
void _start(void)
{
  __asm__ volatile(
      "nop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\t"
      "nop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\t"
      "li 0,1\n\t"
      "li 3,42\n\t"
      "sc\n\t"
      ::: "memory", "r0", "r3");
}
