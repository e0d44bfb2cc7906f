#!/usr/bin/env perl
# Boots the q35 image on QEMU's q35 machine: the module runs against QEMU's
# own devices, through the memory-mapped configuration window the image
# enabled, and must stop in node discovery.
#
# What the module meets there: nothing answers at device 20 of bus 0 (reads
# all ones), so hub 0's bus range 0x160/0x161 reads 0xFF/0xFF and hub 1's
# candidate bus is 0xFF; register 0x9C bit 25 reads set, but hub 1 does not
# answer on bus 0xFF and stays absent. The sockets' buses 0xFF and 0xFE are
# empty, so no socket answers; hub 0's register 0xD4 (all ones) then reports
# single-socket operation with a link to socket 0, which is absent: fatal stop
# 0xE0, minor 0. On the debug console: 0xA0, 0xA1, 0xA2, then 0xE0; the
# processor halts in the module's halt primitive, and the parameter block
# holds the context as discovery left it, with no outcome written.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use Getopt::Long;
use QemuRun;

my ($qemu, $rom, $elf, $workdir, $verbose);
GetOptions('qemu=s' => \$qemu, 'rom=s' => \$rom, 'elf=s' => \$elf, 'workdir=s' => \$workdir,
           'verbose' => \$verbose) or die "usage: $0 --rom ROM --elf ELF --workdir DIR [--qemu PATH]\n";
die "usage: $0 --rom ROM --elf ELF --workdir DIR [--qemu PATH]\n" unless $rom && $elf && $workdir;

$qemu = QemuRun::FindQemu($qemu);
if (!$qemu) {
    print "SKIP: qemu-system-i386 not found (Debian package qemu-system-x86)\n";
    exit $QemuRun::SKIP;
}

my $kHostAddress = 0x00200000;
my $kHostSize = 0x58D;
my $kContextOffset = 0x317;
my $kMmcfgBase = 0xB0000000;
my $kTimeout = 20;

mkdir $workdir;
my $console = "$workdir/q35-console.bin";
my $hostOut = "$workdir/q35-host.bin";
unlink $console, $hostOut;

my $run = QemuRun->Start(
    qemu => $qemu, console => $console, verbose => $verbose,
    args => ['-machine', 'q35', '-nodefaults', '-display', 'none', '-no-reboot', '-m', '64M',
             '-bios', $rom, '-debugcon', "file:$console",
             '-device', 'isa-debug-exit,iobase=0xf4,iosize=0x04']);
my $r = $run->Wait($kTimeout);
my @failures;
if ($r->{end} eq 'halt') {
    $run->SaveMemory($kHostAddress, $kHostSize, $hostOut);
}
$run->Quit;

my $expectConsole = pack 'C*', 0xA0, 0xA1, 0xA2, 0xE0;
print 'debug console: ', QemuRun::Hex($r->{console}), "\n";
push @failures, "the run ended by $r->{end}" . (defined $r->{status} ? " (status $r->{status})" : '')
              . ', expected a halt' unless $r->{end} eq 'halt';
push @failures, 'debug console: expected ' . QemuRun::Hex($expectConsole)
    unless $r->{console} eq $expectConsole;

if ($r->{end} eq 'halt') {
    my ($haltAt, $haltSize) = QemuRun::SymbolRange($elf, 'LinkInitHalt');
    if (!defined $haltAt) {
        push @failures, "no halt primitive in $elf";
    } elsif ($r->{eip} < $haltAt || $r->{eip} >= $haltAt + $haltSize) {
        push @failures, sprintf 'halted at %08x, outside the halt primitive %08x..%08x', $r->{eip}, $haltAt,
            $haltAt + $haltSize;
    } else {
        printf "halted in the halt primitive at %08x, interrupts off (EFLAGS %08x)\n", $r->{eip}, $r->{efl};
    }
    push @failures, CheckHostBlock($hostOut);
}

if (@failures) {
    print "FAIL: $_\n" for @failures;
    exit 1;
}
print "ok: fatal stop 0xE0 in node discovery on q35, processor halted\n";
exit 0;

# The block as the image filled it, with the context as discovery leaves it at
# the stop. Returns the differences found.
sub CheckHostBlock {
    my ($file) = @_;
    open(my $fh, '<:raw', $file) or return "cannot read the parameter block dumped to $file";
    local $/;
    my $got = <$fh>;
    return "parameter block dump is " . length($got) . " bytes" unless length $got == $kHostSize;

    my $want = "\0" x $kHostSize;
    my $put = sub { my ($offset, $format, @values) = @_;
                    my $bytes = pack $format, @values;
                    substr($want, $offset, length $bytes) = $bytes; };
    # Inputs.
    $put->(0x000, 'V', $kMmcfgBase);
    $put->(0x004, 'C', 0xFF);           # socketBusBase
    $put->(0x2D4, 'C', 1);              # postPortOverride
    $put->(0x2D5, 'v', 0xE9);           # postPort
    # The context: back-pointers and signatures of every record.
    my $ctx = $kHostAddress + $kContextOffset;
    for my $n (0 .. 3) {
        my $node = $kContextOffset + 152 * $n;
        $put->($node + 0, 'V', 0xCCCCCCCC);
        $put->($node + 12, 'V', $ctx);
        for my $p (0 .. 1) {
            my $port = $node + 16 + 68 * $p;
            $put->($port + 0, 'V', 0xDDDDDDDD);
            $put->($port + 19, 'V', $kHostAddress + $node);
        }
    }
    my %node = (revisionId => 4, bus => 5, nodeId => 6, present => 7, isBootSocket => 8);
    my $field = sub { my ($n, $name, $value) = @_; $put->($kContextOffset + 152 * $n + $node{$name}, 'C', $value); };
    # Socket 0 booted (APIC ID 0) and was marked present, then found absent.
    $field->(0, bus => 0xFF);
    $field->(0, isBootSocket => 1);
    $field->(1, bus => 0xFE);
    $field->(1, nodeId => 1);
    # Hub 0 always present; its revision byte reads 0xFF.
    $field->(2, present => 1);
    $field->(2, revisionId => 0xFF);
    # Hub 1: candidate bus 0xFF from the all-ones bus range, absent.
    $field->(3, bus => 0xFF);
    $field->(3, nodeId => 1);
    $put->($kContextOffset + 611, 'V', $kMmcfgBase);
    $put->($kContextOffset + 615, 'V', $kHostAddress);

    my @diff;
    for my $i (0 .. $kHostSize - 1) {
        my ($g, $w) = (ord substr($got, $i, 1), ord substr($want, $i, 1));
        push @diff, sprintf('+%03x is %02x, expected %02x', $i, $g, $w) if $g != $w;
    }
    return () unless @diff;
    my @shown = @diff > 16 ? (@diff[0 .. 15], '...') : @diff;
    return 'parameter block differs at ' . scalar(@diff) . " bytes: @shown";
}
