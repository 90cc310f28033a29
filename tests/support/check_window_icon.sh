#!/usr/bin/env bash
# Checks the icon an X window shows to the desktop (_NET_WM_ICON, which
# docks, taskbars and window switchers read): it holds an image at each size
# given, and each is, pixel for pixel, the SVG as librsvg draws it at that
# size. Prints what differs and exits 1 when anything does.
#   check_window_icon.sh WINDOW SVG SIZE...
# Needs xprop (x11-utils), rsvg-convert (librsvg2-bin) and ImageMagick's
# convert, which ./run test installs.
set -euo pipefail
window=$1
svg=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The whole property: xprop cuts long ones short by default.
xprop -len 100000000 -notype 32c -id "$window" _NET_WM_ICON >"$work/icon.txt"
status=0
for size in "$@"; do
    rsvg-convert --width "$size" --height "$size" --output "$work/$size.png" "$svg"
    convert "$work/$size.png" "rgba:$work/$size.rgba"
    # The property is a list of images, each its width, its height, then one
    # ARGB value per pixel, row by row.
    perl -e '
        my ($size, $rgba_file, $property_file) = @ARGV;
        local $/;
        open(my $in, "<:raw", $rgba_file) or die "$rgba_file: $!\n";
        my $rgba = <$in>;
        open(my $text, "<", $property_file) or die "$property_file: $!\n";
        my $values = <$text>;
        $values =~ s/^[^=]*=\s*//;
        $values =~ s/\s+$//;
        my @v = split /\s*,\s*/, $values;
        for (my $at = 0; $at + 1 < @v; $at += 2 + $v[$at] * $v[$at + 1]) {
            next unless $v[$at] == $size && $v[$at + 1] == $size;
            my @drawn = map {
                my ($r, $g, $b, $a) = unpack("C4", substr($rgba, 4 * $_, 4));
                ($a << 24) | ($r << 16) | ($g << 8) | $b
            } 0 .. $size * $size - 1;
            my @shown = @v[$at + 2 .. $at + 1 + $size * $size];
            my $differ = grep { $shown[$_] != $drawn[$_] } 0 .. $#drawn;
            exit 0 if $differ == 0;
            print "the ${size}-pixel icon differs from the SVG in $differ pixels\n";
            exit 1;
        }
        print "no ${size}-pixel icon\n";
        exit 1;
    ' "$size" "$work/$size.rgba" "$work/icon.txt" || status=1
done
exit "$status"
