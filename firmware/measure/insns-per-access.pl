#!/usr/bin/env perl
# Module instructions per register access of the freestanding i386 module.
#
#   insns-per-access.pl --module linkinit-module.o --runner linkinit-trace-run TRACE...
#
# The runner (trace-run.cpp) links the module object itself, unchanged, into a
# 32-bit host process whose platform primitives replay a recorded trace.
# Each trace runs once under callgrind. "Module instructions" are the
# instructions executed in the functions the module object defines (callgrind's
# self cost of every symbol of linkinit-module.o), so the primitives, whatever
# they cost on a given backend, and the runner are left out; memset/memcpy,
# when the compiler emits calls to them, are counted apart. The figure per
# access is module instructions / accesses (configuration, memory-mapped,
# model-specific register and port accesses: every call of a primitive).
#
# Exit status: 0 with the table printed; 1 when the runner fails on a trace
# (the module took another path than the trace: no figure); 2 for a usage
# error or a missing tool or file.
use strict;
use warnings;
use File::Basename;
use File::Temp qw(tempdir);
use Getopt::Long;

my ($module, $runner, $valgrind) = (undef, undef, 'valgrind');
my $usage = "usage: $0 --module OBJECT --runner PROGRAM [--valgrind PATH] TRACE...\n";
GetOptions('module=s' => \$module, 'runner=s' => \$runner, 'valgrind=s' => \$valgrind) or do { print STDERR $usage; exit 2 };
unless ($module && $runner && @ARGV) { print STDERR $usage; exit 2 }
for ($module, $runner, @ARGV) {
    next if -f $_;
    print STDERR "insns-per-access: $_ is missing\n";
    exit 2;
}
if (system("$valgrind --version >/dev/null 2>&1") != 0) {
    print STDERR "insns-per-access: $valgrind (valgrind) cannot be run\n";
    exit 2;
}

# Functions of the module, and the symbols it takes from outside: the
# primitives and, apart, memset/memcpy.
my (%moduleFunction, %primitive);
open(my $nm, '-|', 'nm', $module) or die "nm: $!\n";
while (<$nm>) {
    if (/^\s+U (\S+)$/) { $primitive{$1} = 1 unless $1 eq 'memset' || $1 eq 'memcpy'; }
    elsif (/^[0-9a-f]+ [tTwW] (\S+)$/) { $moduleFunction{$1} = 1; }
}
close $nm;

my $work = tempdir(CLEANUP => 1);
my @rows;
my ($allCalls, $allAccesses, $allInsns, $allOther) = (0, 0, 0, 0);
for my $trace (@ARGV) {
    my $out = "$work/callgrind.out";
    my $printed = `$valgrind --tool=callgrind --callgrind-out-file=$out --dump-instr=no --compress-strings=no --compress-pos=no --demangle=no --log-file=$work/valgrind.log $runner $trace`;
    if ($? != 0) {
        print STDERR "insns-per-access: the runner failed on $trace\n";
        exit 1;
    }
    my ($calls, $accesses) = $printed =~ /calls (\d+) accesses (\d+)/ or die "runner printed no count for $trace\n";

    # Self cost lines follow fn=; the line after calls= is the inclusive cost
    # of that call, charged to the caller only when the callee is not code of
    # the module (memset/memcpy) and not a primitive.
    my ($fn, $cfn, $afterCall, $insns, $other) = ('', '', 0, 0, 0);
    open(my $cg, '<', $out) or die "callgrind output: $!\n";
    while (<$cg>) {
        if (/^fn=(.*)$/) { $fn = $1; next; }
        if (/^cfn=(.*)$/) { $cfn = $1; next; }
        if (/^calls=/) { $afterCall = 1; next; }
        next unless /^(?:\+|-)?\d+ (\d+)$/;
        my $cost = $1;
        if ($afterCall) {
            $afterCall = 0;
            $other += $cost if $moduleFunction{$fn} && !$moduleFunction{$cfn} && !$primitive{$cfn};
        } elsif ($moduleFunction{$fn}) {
            $insns += $cost;
        }
    }
    close $cg;
    push @rows, [basename($trace, '.trace'), $calls, $accesses, $insns, $other];
    $allCalls += $calls; $allAccesses += $accesses; $allInsns += $insns; $allOther += $other;
}

printf "  %-28s %5s %8s %12s %10s\n", 'trace', 'calls', 'accesses', 'module insns', 'per access';
for my $r (@rows, ['all traces', $allCalls, $allAccesses, $allInsns, $allOther]) {
    printf "  %-28s %5d %8d %12d %10.1f\n", @$r[0 .. 3], $r->[2] ? $r->[3] / $r->[2] : 0;
}
printf "  memset/memcpy called by the module: %d instructions, not counted above\n", $allOther if $allOther;
printf "per access, all traces: %.1f\n", $allAccesses ? $allInsns / $allAccesses : 0;
exit 0;
