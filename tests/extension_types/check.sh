#!/bin/sh
# Type-checks the extension's module entry point (GNOME Shell 45 and later, which Debian 12 cannot
# run) against the GNOME Shell types published on the npm registry, as in Ubuntu 24.04 (46) and
# the newest that installs (48): a wrong import path, export or API name fails. Each folder pins
# one version with its lock file; npm fetches it once into the build folder.
# usage: tests/extension_types/check.sh EXTENSION_JS WORK_DIR
set -eu

extension=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
# npm before 10 (Debian 12 has 9) misreads a lock file with overrides; npm 10 then installs.
# A registry that does not answer fails the check within a bound instead of holding it.
npm=npm
[ "$(npm --version | cut -d. -f1)" -ge 10 ] || npm="npx --yes npm@10.9.4"
for version in shell-46 shell-48; do
    dir="$work/$version"
    mkdir -p "$dir"
    if ! cmp -s "$here/$version/package-lock.json" "$dir/package-lock.json" ||
        [ ! -d "$dir/node_modules" ]; then
        cp "$here/$version/package.json" "$here/$version/package-lock.json" "$dir/"
        (cd "$dir" && $npm ci --no-audit --no-fund --loglevel=error --fetch-retries=2 \
            --fetch-timeout=60000 >/dev/null)
    fi
    cp "$here/ambient.d.ts" "$extension" "$dir/"
    cat >"$dir/tsconfig.json" <<JSON
{
  "compilerOptions": {
    "module": "NodeNext", "moduleResolution": "NodeNext", "target": "ES2022", "lib": ["ES2022"],
    "allowJs": true, "checkJs": true, "noEmit": true, "skipLibCheck": true, "types": []
  },
  "files": ["ambient.d.ts", "$(basename "$extension")"]
}
JSON
    (cd "$dir" && node_modules/.bin/tsc -p tsconfig.json)
    echo "extension types: $version: no error"
done
