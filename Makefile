# Thin wrapper over the CMake presets, for the commands in README.md.
#   make run            install what is missing, build Release, start the window
#   make test           install what is missing, build Release and the page, run every test (headless)
#   make test-sanitize  the same tests built with AddressSanitizer + UndefinedBehaviorSanitizer,
#                       but for the runs on the cycle-exact C64 (label vice), which make test ran
#   make bench          Release benchmarks
#   make quality        what the eye sees of every colour format on every picture of the shared
#                       photos and pictures: dE2000 (de1, de_fine), SSIM of L*, flicker (per pixel
#                       and as seen), streak, cell colour, beside the peer (bench/peer.sh installs
#                       it with npm on first use), the free-colour references and our Koala in both
#                       frames, and the aims as ratios (QUALITY_FLAGS="--grey" adds the grey
#                       tables, "--sheets DIR" contact sheets; see build/release/bench/quality --help)
#   make fuzz           run the BMP, the picture and the C64 fuzzer for FUZZ_SECONDS each (default 60)
#   make bench-compare  quellmoor-convert against an ImageMagick pipeline, side by side
#   make install        build Release, install into $(DESTDIR)$(PREFIX) (default /usr/local)
#   make package        build the Debian package build/quellmoor_<version>_<arch>.deb (hardened)
#   make web            the page: the core as WebAssembly, the whole site in build/web
#   make web-serve      make web, then serve build/web on http://127.0.0.1:8064/

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
QUALITY_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps deps-web web web-serve run build test test-sanitize bench quality fuzz bench-compare install package clean

deps:
	@scripts/install-deps

deps-web:
	@scripts/install-deps --web

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build
	./build/release/app/quellmoor

web: deps-web
	@cmake --preset web >/dev/null
	@cmake --build --preset web -j $(JOBS)

web-serve: web
	@node web/serve.mjs build/web 8064

test: build web
	@QT_QPA_PLATFORM=offscreen ctest --preset release -j $(JOBS)

test-sanitize: deps
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS)
	@QT_QPA_PLATFORM=offscreen ctest --preset debug -j $(JOBS) -LE vice

bench: build
	@for b in build/release/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

# Without npm or the registry the peer is left out (its error shown), the rest still measured.
quality: build
	-@bench/peer.sh
	./build/release/bench/quality $(QUALITY_FLAGS)

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@fuzz/run-fuzzer build/fuzz/fuzz/bmp_fuzzer $(FUZZ_SECONDS)
	@fuzz/run-fuzzer build/fuzz/fuzz/picture_fuzzer $(FUZZ_SECONDS) 256
	@fuzz/run-fuzzer build/fuzz/fuzz/c64_fuzzer $(FUZZ_SECONDS)

bench-compare: build
	@scripts/install-deps --bench
	@bench/compare.sh build/release

install: build
	@DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The package's programs are built apart, in build/package, with the hardening flags Debian builds
# its packages with (dpkg-buildflags, all hardening features: fortify, stack protector, relro and
# bind now); the Release build's -O3 comes after their -O2 and wins.
package: deps
	@rm -f build/quellmoor_*.deb
	@eval "$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)" && \
	  cmake --preset package -DCMAKE_CXX_FLAGS="$$CPPFLAGS $$CXXFLAGS" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$LDFLAGS" >/dev/null
	@cmake --build --preset package -j $(JOBS)
	@cd build/package && cpack -G DEB -B "$(CURDIR)/build"

clean:
	rm -rf build
