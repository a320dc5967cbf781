# The two set-up commands: `make run` builds and opens the report in the terminal, `make test`
# builds everything (also with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Warnings are errors for developers and CI (`make test`), not for a user's `make run`: a newer
# compiler's new warning must not stop the reader from building.
WERROR ?= OFF
test: WERROR = ON

.PHONY: all run test build build-asan window pictures fuzz clean deps deps-test bench-terminal
.PHONY: install package

all: build

# Debian packages a fresh machine lacks: installed when run as root, else named with the command.
deps:
	@bash tools/deps.sh build

# QRB_SKIP=web,dos leaves those tests out of `make test` (by name, or by the start of their names:
# tests/support/run_script_test.sh); what only they need is then neither installed nor built.
QRB_SKIP ?=
export QRB_SKIP
comma := ,
left_out := $(subst $(comma), ,$(QRB_SKIP))
TEST_BUILDS := $(if $(filter dos,$(left_out)),,dos) $(if $(filter web,$(left_out)),,web)

deps-test:
	@bash tools/deps.sh build test $(if $(filter web,$(left_out)),,web)

# Configured at every build, so that WERROR follows the command that asked for the build.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DQRB_WERROR=$(WERROR) $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRB_SANITIZE=ON -DQRB_WERROR=$(WERROR) $(CMAKE_FLAGS) > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	cd $(BUILD) && ./qrb

# The reader in a window, drawn dot for dot (built where SDL2 is found).
window: build
	cd $(BUILD) && ./qrb-window

# The README's pictures in docs/pictures/, drawn by qrb-replay from the report as built.
pictures: build
	bash tools/readme_pictures.sh $(BUILD) docs/pictures

# QRB.EXE and the web page too: their tests run on them.
test: deps-test build build-asan $(TEST_BUILDS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)
	@[ -z "$(strip $(left_out))" ] || echo "make test: passed, without the tests QRB_SKIP left out: $(strip $(left_out))"

# The programs that were built, the packed report (with the web page and QRB.EXE where `make web`
# and `make dos` built them), the man pages and the docs, under PREFIX; DESTDIR stages the tree
# elsewhere, as a packager does.
PREFIX ?= /usr/local
DESTDIR ?=
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The same tree under /usr as a Debian package: $(BUILD)/qrb_VERSION_ARCH.deb.
package: build
	@bash tools/deps.sh package
	cd $(BUILD) && cpack

# QRB.EXE for a real DOS PC (a 386 with VGA), from the same sources, and its test in DOSBox.
.PHONY: dos dos-test bench-dos
dos: deps
	$(MAKE) --no-print-directory -f platform/dos/dos.mk DOS_BUILD=$(BUILD)/dos WERROR=$(WERROR)

dos-test: deps-test build dos
	bash tests/dos.test.sh $(BUILD) .

# QRB.EXE's size, DOSBox's time to the title screen, and the wall time of a page move.
bench-dos: deps-test build dos
	bash bench/dos_bench.sh $(BUILD) .


# The report as a web page in $(WEB_OUT): index.html, qrb.js, qrb.wasm and qrb.data, built by
# Emscripten in $(WEB_BUILD), apart from the host build. WEB_DATA=DIR packs the article files of DIR
# instead of the report as built.
WEB_BUILD ?= $(BUILD)/web-build
WEB_OUT ?= $(BUILD)/web
WEB_DATA ?=
WEB_PORT ?= 8000
.PHONY: deps-web web web-serve web-test bench-web

deps-web:
	@bash tools/deps.sh build web

web: deps-web build
	WERROR=$(WERROR) bash frontends/web/build_page.sh $(BUILD) $(WEB_BUILD) $(WEB_OUT) $(WEB_DATA)

web-serve: web
	@echo "The page: http://127.0.0.1:$(WEB_PORT)/  (Ctrl-C stops the server)"
	python3 -m http.server --bind 127.0.0.1 --directory $(WEB_OUT) $(WEB_PORT)

# The page in headless Chromium against qrb-replay's pictures (also part of `make test`).
web-test: deps-test web
	cd $(BUILD) && ctest --output-on-failure -R '^web$$'

# Transfer size, time to the title screen, render time and missed frames of the page in Chromium.
bench-web: deps-test web
	bash bench/web_bench.sh $(BUILD) $(WEB_OUT)

# qrb against less in an 80x25 pseudo-terminal: start-up, memory, idle CPU, bytes per scroll.
bench-terminal: build
	python3 bench/terminal_bench.py $(BUILD)

# libFuzzer needs clang; the fuzzer's own finds go to fuzz-corpus-work/, crashes to $(FUZZ_BUILD)/.
$(FUZZ_BUILD)/build.ninja:
	@bash tools/deps.sh build fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRB_FUZZ=ON $(CMAKE_FLAGS)

fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target qrb_fuzz_article_reader -j $(JOBS)
	mkdir -p fuzz-corpus-work/article_reader
	$(FUZZ_BUILD)/qrb_fuzz_article_reader -max_total_time=$(FUZZ_SECONDS) -max_len=16384 \
	  -artifact_prefix=$(FUZZ_BUILD)/ fuzz-corpus-work/article_reader fuzz/corpus/article_reader

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
