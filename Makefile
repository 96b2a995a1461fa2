# The front door. A fresh Debian 12 machine needs only `make demo` and `make test`.

.PHONY: all deps windows windows-offline native publish test demo bench clean

all: windows

# Debian packages, and the Debian source packages the Windows build compiles.
deps:
	@scripts/deps.sh

# The product: build/windows/CorvaneOnlineSetup.exe, running installers of
# the publishers TRUSTED_PUBLISHERS names (required; see README, "Trusted
# publishers"), asking the update server VERSION_ENDPOINT names (a default
# otherwise), signed when SIGN_CERT (and SIGN_KEY for a PEM certificate)
# name the signing certificate; see scripts/build.sh for the password and the
# timestamp server.
windows: deps
	@scripts/build.sh windows CorvaneOnlineSetup

# The offline build: build/windows-offline/CorvaneOnlineSetup.exe, carrying
# the installer named by INSTALLER=<file> inside itself.
windows-offline: deps
	@INSTALLER="$(INSTALLER)" scripts/build.sh windows-offline CorvaneOnlineSetup

# A release's manifest: corvane-publish (built natively in build/tools) checks
# INSTALLER=<signed installer> (signed by one of TRUSTED_PUBLISHERS, the
# setting the release's setup is built with, with a chain to a root of
# CA_FILE, the system's roots unless given; a product version) and writes
# MANIFEST (manifest.json unless given) naming it at URL=<https address>.
publish: deps
	@scripts/build.sh tools corvane-publish
	@build/tools/corvane-publish --installer "$(INSTALLER)" --url "$(URL)" \
		--trusted-publishers "$(TRUSTED_PUBLISHERS)" $(if $(CA_FILE),--ca-file "$(CA_FILE)") \
		$(if $(MANIFEST),--out "$(MANIFEST)")

# The portable core and its tests, natively.
native: deps
	@scripts/build.sh native

# Every test: native (ASan + UBSan, then TSan), then the Windows program under Wine.
test: deps
	@scripts/test.sh

# The main job end to end under Wine.
demo: deps
	@scripts/demo.sh

# The download benchmark: our engine and program against aria2c and curl.
bench: deps
	@scripts/bench.sh

clean:
	rm -rf build
