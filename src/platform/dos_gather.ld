/* The relocatable link before the flat image: unreached routines go, but static constructors
   stay, so that the image's link refuses them. */
SECTIONS
{
  .init_array 0 : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) }
}
