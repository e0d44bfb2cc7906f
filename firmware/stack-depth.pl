#!/usr/bin/env perl
# Worst-case stack depth below one function of a linked image.
#
# Frame sizes come from GCC's -fcallgraph-info=su files (.ci, one beside each
# object of the lists given: each function's symbol and its -fstack-usage
# figure, which on i386 includes the return address). The call graph comes
# from the linked image itself (objdump): every `call` to a function adds the callee's depth to the
# caller's frame; a `jmp` to the start of another function is a tail call,
# which reuses the caller's frame, so it adds the callee's depth alone.
# Indirect calls, recursion, unbounded frames and functions without a known
# frame are reported: they make the figure unsound.
use strict;
use warnings;
use Getopt::Long;

my ($elf, $root, @lists, $perFile);
my $usage = "usage: $0 --elf IMAGE --root SYMBOL --objects LIST... [--per-file]\n";
GetOptions('elf=s' => \$elf, 'root=s' => \$root, 'objects=s' => \@lists, 'per-file' => \$perFile)
    or die $usage;
die $usage unless $elf && $root && @lists;

# The frame file of each object listed (one object path a line, written by the
# build): FILE.cpp.ci beside FILE.cpp.obj or FILE.cpp.o, written by the
# compilation that made the object (the build removes it before each one).
# Only these count, so no frame file of another configuration can.
my (%frame, %qualifier, %label, %fileOf);
for my $list (@lists) {
    open(my $lf, '<', $list) or die "$list: $!\n";
    chomp(my @objects = grep { /\S/ } <$lf>);
    close $lf;
    for my $object (@objects) {
        (my $ci = $object) =~ s/\.(?:obj|o)$/.ci/;
        die "no frame file $ci for $object (is -fcallgraph-info=su set?)\n" unless -f $ci;
        (my $source = $object) =~ s{^.*?\.dir/}{};
        $source =~ s/\.(?:obj|o)$//;
        open(my $fh, '<', $ci) or die "$ci: $!\n";
        while (<$fh>) {
            next unless /^node: \{ title: "([^"]+)" label: "([^"]*?)\\n[^"]*?\\n(\d+) bytes \(([^)]*)\)"/;
            my ($name, $printable, $bytes, $kind) = ($1, $2, $3, $4);
            # Functions local to an object are titled "SOURCE:SYMBOL".
            $name =~ s/^.*://;
            # Local functions of the same name in two objects: keep the larger frame.
            next if exists $frame{$name} && $frame{$name} >= $bytes;
            ($frame{$name}, $qualifier{$name}, $label{$name}, $fileOf{$name}) = ($bytes, $kind, $printable, $source);
        }
        close $fh;
    }
}
die "no frame figures in the frame files of @lists\n" unless %frame;

my (%calls, %tails, %indirect, %seen);
open(my $dis, '-|', 'objdump', '-d', '--no-show-raw-insn', $elf) or die "objdump: $!\n";
my $current;
while (<$dis>) {
    if (/^[0-9a-f]+ <([^>]+)>:$/) { $current = $1; $seen{$current} = 1; next; }
    next unless defined $current;
    if (/^\s*[0-9a-f]+:\s+(call|jmp)\w*\s+([0-9a-f]+) <([^>+]+)>\s*$/) {
        my ($op, $target) = ($1, $3);
        next if $target eq $current;
        if ($op eq 'call') { $calls{$current}{$target} = 1; } else { $tails{$current}{$target} = 1; }
    } elsif (/^\s*[0-9a-f]+:\s+call\w*\s+\*/) {
        $indirect{$current} = 1;
    }
}
close $dis;
die "$root is not in $elf\n" unless $seen{$root};

my (%depth, %next, %onPath, @problems);
sub Depth {
    my ($f) = @_;
    return $depth{$f} if exists $depth{$f};
    if ($onPath{$f}) { push @problems, "recursion through $f"; return 0; }
    $onPath{$f} = 1;
    my $own = $frame{$f};
    if (!defined $own) {
        push @problems, "no frame size for $f";
        $own = 4;
    }
    push @problems, "unbounded dynamic frame in $f" if ($qualifier{$f} // '') eq 'dynamic';
    push @problems, "indirect call in $f" if $indirect{$f};
    my ($best, $via) = ($own, undef);
    for my $g (sort keys %{ $calls{$f} // {} }) {
        my $d = $own + Depth($g);
        ($best, $via) = ($d, $g) if $d > $best;
    }
    for my $g (sort keys %{ $tails{$f} // {} }) {
        my $d = Depth($g);
        ($best, $via) = ($d, $g) if $d > $best;
    }
    delete $onPath{$f};
    $next{$f} = $via;
    return $depth{$f} = $best;
}

my $total = Depth($root);
my %uniq;
@problems = grep { !$uniq{$_}++ } @problems;
print "stack, worst case below $root: $total bytes\n";
for (my $f = $root; defined $f; $f = $next{$f}) {
    my $how = defined $next{$f} && $tails{$f} && $tails{$f}{ $next{$f} } ? ' (tail call next)' : '';
    printf "  %5d %5s  %s%s\n", $depth{$f}, $frame{$f} // '?', $label{$f} // $f, $how;
}
print "  (depth below the function, its own frame, the function)\n";
print "unsound: $_\n" for @problems;
my $status = @problems ? 2 : 0;
# --per-file: for each source, the largest own frame of its functions and the
# deepest stack below one of them (callees in other files included), for
# the functions that are in the image.
if ($perFile) {
    my %file;
    for my $f (grep { $seen{$_} && defined $fileOf{$_} } keys %frame) {
        my $d = Depth($f);
        my $r = $file{ $fileOf{$f} } //= [0, 0];
        $r->[0] = $frame{$f} if $frame{$f} > $r->[0];
        $r->[1] = $d if $d > $r->[1];
    }
    printf "frame %d deepest %d %s\n", @{ $file{$_} }, $_ for sort keys %file;
}
exit $status;
