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
#
# Exit status: 0 with a sound figure; 2 with a figure and the reasons it is
# unsound; 1 without a figure (usage, a missing frame file or image, a root
# that is not in the image).
use strict;
use warnings;
use Getopt::Long;

sub Fail { print STDERR @_; exit 1; }

my ($elf, $root, @lists, $perFunction);
my $usage = "usage: $0 --elf IMAGE --root SYMBOL --frames LIST... [--per-function]\n";
GetOptions('elf=s' => \$elf, 'root=s' => \$root, 'frames=s' => \@lists, 'per-function' => \$perFunction)
    or Fail($usage);
Fail($usage) unless $elf && $root && @lists;

# The frame files listed by the build (one a line: a .ci file, or an object
# whose FILE.cpp.ci lies beside FILE.cpp.obj), each written by the code
# generation that made its code (the build removes it first). Only these
# count, so no frame file of another configuration can.
my (%frame, %qualifier, %label);
for my $list (@lists) {
    open(my $lf, '<', $list) or Fail("$list: $!\n");
    chomp(my @objects = grep { /\S/ } <$lf>);
    close $lf;
    for my $object (@objects) {
        (my $ci = $object) =~ s/\.(?:obj|o)$/.ci/;
        Fail("no frame file $ci (is -fcallgraph-info=su set?)\n") unless -f $ci;
        open(my $fh, '<', $ci) or Fail("$ci: $!\n");
        while (<$fh>) {
            next unless /^node: \{ title: "([^"]+)" label: "([^"]*?)\\n[^"]*?\\n(\d+) bytes \(([^)]*)\)"/;
            my ($name, $printable, $bytes, $kind) = ($1, $2, $3, $4);
            # Functions local to an object are titled "SOURCE:SYMBOL".
            $name =~ s/^.*://;
            # Local functions of the same name in two objects: keep the larger frame.
            next if exists $frame{$name} && $frame{$name} >= $bytes;
            ($frame{$name}, $qualifier{$name}, $label{$name}) = ($bytes, $kind, $printable);
        }
        close $fh;
    }
}
Fail("no frame figures in the frame files of @lists\n") unless %frame;

my (%calls, %tails, %indirect, %seen);
open(my $dis, '-|', 'objdump', '-d', '--no-show-raw-insn', $elf) or Fail("objdump: $!\n");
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
Fail("$root is not in $elf\n") unless $seen{$root};

# Identical functions merged by the optimiser share one address under two
# names, and objdump shows the code under one of them: a name without a
# frame takes the frame of another name at its address.
my %atAddress;
open(my $nm, '-|', 'nm', $elf) or Fail("nm: $!\n");
while (<$nm>) { push @{ $atAddress{$1} }, $2 if /^([0-9a-f]+) [tTwW] (\S+)$/; }
close $nm;
for my $names (values %atAddress) {
    my ($known) = grep { exists $frame{$_} } @$names;
    next unless defined $known;
    for (grep { !exists $frame{$_} } @$names) {
        ($frame{$_}, $qualifier{$_}, $label{$_}) = ($frame{$known}, $qualifier{$known}, $label{$known});
    }
}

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
# --per-function: each function of the image with a known frame, its own
# frame and the deepest stack below it (for figures by source file).
if ($perFunction) {
    printf "function %s %d %d\n", $_, $frame{$_}, Depth($_) for sort grep { $seen{$_} } keys %frame;
}
exit $status;
