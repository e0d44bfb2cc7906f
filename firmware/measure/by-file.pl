#!/usr/bin/env perl
# Code, read-only data and stack of the module object by source file.
#
#   stack-depth.pl ... --per-function | by-file.pl --object linkinit-module.o --root SOURCE_DIR
#
# Functions are placed by the debug information of the object (nm -l: the
# link-time optimised code keeps the source line of each function); a
# function the optimiser merged into an identical one appears there as a
# second name of the same code and is counted once. Read-only tables carry
# no line, so a named table goes to the one source file under src/ that
# defines a constant of its name; tables the compiler makes (switch tables)
# and names defined in several files are listed apart. Stack: from the
# "function SYMBOL FRAME DEPTH" lines on the input, the largest own frame of
# the file's functions and the deepest stack below one of them.
use strict;
use warnings;
use File::Find;
use Getopt::Long;

my ($object, $root);
GetOptions('object=s' => \$object, 'root=s' => \$root) && $object && $root
    or die "usage: $0 --object OBJECT --root SOURCE_DIR < per-function lines\n";

my (%frame, %depth);
while (<STDIN>) { ($frame{$1}, $depth{$1}) = ($2, $3) if /^function (\S+) (\d+) (\d+)$/; }

# Constants defined in the sources: name -> files.
my %definedIn;
find({ no_chdir => 1, wanted => sub {
    return unless /\.(?:cpp|hpp)$/ && -f $_;
    my $file = $_ =~ s{^\Q$root\E/}{}r;
    open(my $fh, '<', $_) or return;
    while (<$fh>) {
        $definedIn{$1}{$file} = 1 if /\bconst(?:expr)?\b[^=;(]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?:=|\{)/;
    }
} }, "$root/src");

open(my $lines, '-|', 'nm', '-l', '-S', '--defined-only', $object) or die "nm: $!\n";
open(my $plain, '-|', 'nm', '-C', '-S', '--defined-only', $object) or die "nm: $!\n";
my (%code, %rodata, %bigFrame, %deepest);
my $apart = '(compiler-made or ambiguous tables)';
while (my $line = <$lines>) {
    my $demangled = <$plain>;
    my ($size, $kind, $name, $where) = $line =~ /^[0-9a-f]+ ([0-9a-f]+) (\S) (\S+)(?:\t(\S+))?/ or next;
    $size = hex $size;
    my $file;
    if ($kind =~ /^[tTwW]$/) {
        next if !defined $where || $where =~ /<artificial>/;  # a second name of merged code
        ($file = $where) =~ s/:\d+$//;
        $file =~ s{^\Q$root\E/}{};
        $code{$file} += $size;
        $rodata{$file} //= 0;
        if (exists $frame{$name}) {
            $bigFrame{$file} = $frame{$name} if $frame{$name} > ($bigFrame{$file} // 0);
            $deepest{$file} = $depth{$name} if $depth{$name} > ($deepest{$file} // 0);
        }
    } elsif ($kind =~ /^[rR]$/) {
        my ($id) = $demangled =~ /(\w+)\s*$/;
        my @files = keys %{ $definedIn{$id} // {} };
        $file = @files == 1 ? $files[0] : $apart;
        $rodata{$file} += $size;
        $code{$file} //= 0;
    }
}
close $lines;
close $plain;

printf "  %-44s %6s %6s %6s %7s\n", 'file', 'code', 'rodata', 'frame', 'deepest';
for my $file (sort { ($a eq $apart) <=> ($b eq $apart) || $a cmp $b } keys %code) {
    printf "  %-44s %6d %6d %6s %7s\n", $file, $code{$file}, $rodata{$file}, $bigFrame{$file} // '-', $deepest{$file} // '-';
}
