#!/usr/bin/perl
# Packs PNG files into a Windows icon file (.ico), one image per file, each
# stored as the PNG it is, as Windows takes them since Vista.
#   perl make_ico.pl OUTPUT.ico IMAGE.png...
# Each image's size is read from its PNG header; 256 is written as 0, as the
# format has one byte for it.
use strict;
use warnings;

my ($output, @pngs) = @ARGV;
die "usage: make_ico.pl OUTPUT.ico IMAGE.png...\n" unless defined $output && @pngs;

my @images;
for my $png (@pngs) {
    open(my $in, '<:raw', $png) or die "$png: $!\n";
    local $/;
    my $bytes = <$in>;
    close $in;
    die "$png: not a PNG file\n" unless substr($bytes, 0, 8) eq "\x89PNG\r\n\x1a\n";
    my ($width, $height) = unpack('N N', substr($bytes, 16, 8));
    die "$png: $width x $height, an icon is at most 256 x 256\n" if $width > 256 || $height > 256;
    push @images, [$width, $height, $bytes];
}

my $count = @images;
my $offset = 6 + 16 * $count;    # the header, then one entry per image
my $directory = pack('v v v', 0, 1, $count);    # reserved, type 1 (icon), count
my $data = '';
for my $image (@images) {
    my ($width, $height, $bytes) = @$image;
    # width, height, colours, reserved, planes, bits per pixel, size, offset
    $directory .= pack('C C C C v v V V', $width % 256, $height % 256, 0, 0, 1, 32,
                       length $bytes, $offset + length $data);
    $data .= $bytes;
}
open(my $out, '>:raw', $output) or die "$output: $!\n";
print $out $directory, $data;
close $out or die "$output: $!\n";
