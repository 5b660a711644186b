# The Debian package of the two programs, made by scripts/package.sh.
