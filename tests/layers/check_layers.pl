#!/usr/bin/perl
# Checks every #include of the product's sources against the table of layers
# in docs/ARCHITECTURE.md: each row names a library's files (a folder, a file
# or a pattern such as `console/console_*.cpp`) and the folders it may
# include, some of them only for the headers named after "only". A file
# belongs to the row that names it most closely, and may always include its
# own folder. Prints each include that the table does not allow, with its
# file and line, and exits 1 when there is one.
#
# Usage: tests/layers/check_layers.pl [ROOT]   (the project's root by default)
use strict;
use warnings;

my $root = shift // do { (my $d = $0) =~ s{[^/]*$}{}; ($d eq '' ? '.' : $d) . '/../..' };
chdir $root or die "cannot enter $root: $!\n";

# The folders whose includes are checked: every top folder of the product.
my @product = qw(common bobinalix decoder synth rescue console audio gui);
my %is_product = map { $_ => 1 } @product;

# --- The table ---------------------------------------------------------------
open my $doc, '<', 'docs/ARCHITECTURE.md' or die "docs/ARCHITECTURE.md: $!\n";
my @rows;
my $in_table = 0;
while (my $line = <$doc>) {
    if ($line =~ /^\| Library \| Folder \| Holds \| May include \|/) {
        $in_table = 1;
        next;
    }
    next unless $in_table;
    last unless $line =~ /^\|/;
    next if $line =~ /^\|---/;
    my (undef, $library, $files, undef, $allowed) = split /\s*\|\s*/, $line;
    my @patterns = $files =~ /`([^`]+)`/g;
    my %folders;
    # `folder/` alone, or `folder/` (only `a.h`, `b.h`: ...): the headers
    # named before the colon are the only ones of that folder.
    while ($allowed =~ /`([a-z_]+)\/`(\s*\(only ([^:)]*))?/g) {
        my ($folder, $only) = ($1, $3);
        $folders{$folder} = defined $only ? { map { $_ => 1 } $only =~ /`([^`]+\.h)`/g } : undef;
    }
    $library =~ s/`//g;
    push @rows, { library => $library, patterns => \@patterns, folders => \%folders };
}
close $doc;
die "docs/ARCHITECTURE.md: no table of layers found\n" unless @rows;

# How closely a row's pattern names a file: a file itself, a pattern of
# names, a folder (the deeper, the closer); 0 when it does not name it.
sub closeness {
    my ($pattern, $file) = @_;
    return 1000 if $pattern eq $file;
    if ($pattern =~ /\*/) {
        (my $re = quotemeta $pattern) =~ s/\\\*/[^\/]*/g;
        return $file =~ /^$re$/ ? 500 : 0;
    }
    (my $folder = $pattern) =~ s{/?$}{/};
    return index($file, $folder) == 0 ? 10 + ($folder =~ tr{/}{}) : 0;
}

sub row_of {
    my ($file) = @_;
    my ($best, $best_closeness) = (undef, 0);
    for my $row (@rows) {
        for my $pattern (@{ $row->{patterns} }) {
            my $c = closeness($pattern, $file);
            ($best, $best_closeness) = ($row, $c) if $c > $best_closeness;
        }
    }
    return $best;
}

# --- The includes ------------------------------------------------------------
# The files git tracks, or in a copy without git every file of the folders.
my @listed = split /\0/, `git ls-files -z 2>/dev/null`;
@listed = map { s{^\./}{}r } split /\n/, `find @product -type f 2>/dev/null` unless @listed;
my @files = grep { m{^([a-z_]+)/} && $is_product{$1} && /\.(cpp|h)$/ } @listed;
die "no source files found under $root\n" unless @files;

my $faults = 0;
for my $file (@files) {
    my $row = row_of($file);
    my ($own) = $file =~ m{^([a-z_]+)/};
    open my $in, '<', $file or die "$file: $!\n";
    while (my $line = <$in>) {
        next unless $line =~ /^\s*#\s*include\s+"([a-z_]+)\/([^"]+)"/;
        my ($folder, $header) = ($1, $2);
        next unless $is_product{$folder};
        next if $folder eq $own;
        my $why;
        if (!$row) {
            $why = 'no row of the table names this file';
        } elsif (!exists $row->{folders}{$folder}) {
            $why = "$row->{library} may not include $folder/";
        } elsif (defined $row->{folders}{$folder} && !$row->{folders}{$folder}{$header}) {
            $why = "$row->{library} may include only "
                . join(', ', map {"$folder/$_"} sort keys %{ $row->{folders}{$folder} })
                . " of $folder/";
        }
        next unless $why;
        chomp $line;
        print "$file:$.: $line: $why\n";
        $faults++;
    }
    close $in;
}
if ($faults) {
    print "$faults include(s) break the table of layers in docs/ARCHITECTURE.md.\n";
    exit 1;
}
print "   ", scalar(@files), " files include only what docs/ARCHITECTURE.md allows\n";
