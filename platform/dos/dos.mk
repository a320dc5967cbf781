# QRB.EXE, the program for a real DOS PC: the program's own sources as they are, with the real
# machine's side of platform/pc.h from this folder, built with the host's g++ and binutils as
# 32-bit code for real mode (-m16, so it needs a 386) and laid out by qrb.ld as an MZ .EXE.
# Run from the repository's top: make -f platform/dos/dos.mk DOS_BUILD=build/dos
DOS_BUILD ?= build/dos
DOS_CXX ?= g++
DOS_LD ?= ld
DOS_OBJCOPY ?= objcopy
# Warnings are errors for developers (the top Makefile's `make test` sets WERROR=ON).
WERROR ?= OFF

DOS_FLAGS := -m16 -march=i386 -ffreestanding -fno-pie -fno-pic -nostdlib -Os \
  -fno-stack-protector -fcf-protection=none -fno-asynchronous-unwind-tables -fno-unwind-tables \
  -fomit-frame-pointer -mpreferred-stack-boundary=2 -Wall -Wextra $(if $(filter ON,$(WERROR)),-Werror)
DOS_CXXFLAGS := -std=c++20 $(DOS_FLAGS) -fno-exceptions -fno-rtti -fno-threadsafe-statics \
  -I platform/dos/include -I . -MMD -MP

# The program's own sources, listed once for every build in program_sources.txt, and the real PC's
# side of the platform. Its paths are the lines that start with a letter.
PROGRAM_SOURCES := $(shell sed -n '/^[a-z]/p' program_sources.txt)
DOS_SOURCES := $(sort $(PROGRAM_SOURCES) $(wildcard platform/dos/*.cpp))
DOS_OBJECTS := $(DOS_BUILD)/obj/platform/dos/start.o $(patsubst %.cpp,$(DOS_BUILD)/obj/%.o,$(DOS_SOURCES))

$(DOS_BUILD)/QRB.EXE: $(DOS_BUILD)/qrb.elf
	$(DOS_OBJCOPY) -O binary $< $@
	@echo "$@: $$(stat -c %s $@) bytes"

# The segments overlap by design (each starts at offset 0), so the section check is off.
$(DOS_BUILD)/qrb.elf: $(DOS_OBJECTS) platform/dos/qrb.ld program_sources.txt
	$(DOS_LD) -m elf_i386 -nostdlib --no-check-sections -T platform/dos/qrb.ld \
	  -Map=$(DOS_BUILD)/qrb.map -o $@ $(DOS_OBJECTS)

$(DOS_BUILD)/obj/%.o: %.cpp platform/dos/dos.mk
	@mkdir -p $(dir $@)
	$(DOS_CXX) $(DOS_CXXFLAGS) -c $< -o $@

$(DOS_BUILD)/obj/%.o: %.S platform/dos/dos.mk
	@mkdir -p $(dir $@)
	$(DOS_CXX) -m16 -march=i386 -c $< -o $@

-include $(DOS_OBJECTS:.o=.d)
