# Runs a ROM image under qemu-system-i386 with a bounded wait, talking to QEMU
# over QMP on a pipe. A run ends in one of three ways:
#   exit     QEMU ended (isa-debug-exit, or an error); `status` is its exit code
#   halt     the processor sits in `hlt` with interrupts off and the debug
#            console has stopped growing: a fatal stop
#   timeout  neither within the time allowed; QEMU is killed
# Only core Perl modules are used (perl-base).
package QemuRun;

use strict;
use warnings;
use IPC::Open3;
use IO::Select;
use POSIX ":sys_wait_h";

our $SKIP = 77;    # ctest SKIP_RETURN_CODE

sub FindQemu {
    my ($given) = @_;
    return $given if defined $given && $given ne '' && $given !~ /NOTFOUND$/ && -x $given;
    for my $dir (split /:/, $ENV{PATH} // '') {
        return "$dir/qemu-system-i386" if -x "$dir/qemu-system-i386";
    }
    return undef;
}

sub Now { return POSIX::clock_gettime(POSIX::CLOCK_MONOTONIC()) if defined &POSIX::clock_gettime; return time; }

sub Sleep { select(undef, undef, undef, $_[0]); }

sub Start {
    my ($class, %o) = @_;
    my $self = bless { console => $o{console}, buffer => '', verbose => $o{verbose} }, $class;
    my @cmd = ($o{qemu}, @{ $o{args} }, '-qmp', 'stdio');
    print STDERR "+ @cmd\n" if $o{verbose};
    $self->{pid} = open3(my $to, my $from, '>&STDERR', @cmd);
    $self->{to} = $to;
    $self->{from} = $from;
    $self->{select} = IO::Select->new($from);
    my $greeting = $self->ReadMessage(10);
    die "qemu: no QMP greeting\n" unless defined $greeting && $greeting =~ /"QMP"/;
    $self->Command('{"execute":"qmp_capabilities"}');
    return $self;
}

# One line from QEMU within `timeout` seconds; undef on EOF or timeout.
sub ReadLine {
    my ($self, $timeout) = @_;
    my $deadline = Now() + $timeout;
    while ($self->{buffer} !~ /\n/) {
        my $left = $deadline - Now();
        return undef if $left <= 0 || $self->{eof};
        next unless $self->{select}->can_read($left);
        my $n = sysread($self->{from}, my $chunk, 65536);
        if (!$n) { $self->{eof} = 1; return undef; }
        $self->{buffer} .= $chunk;
    }
    $self->{buffer} =~ s/^([^\n]*)\n//;
    return $1;
}

# The next QMP message that is not an event.
sub ReadMessage {
    my ($self, $timeout) = @_;
    while (defined(my $line = $self->ReadLine($timeout))) {
        next if $line =~ /^\s*\{\s*"event"/;
        return $line if $line =~ /^\s*\{/;
    }
    return undef;
}

sub Command {
    my ($self, $json) = @_;
    return undef if $self->{eof};
    local $SIG{PIPE} = 'IGNORE';
    print { $self->{to} } "$json\n" or return undef;
    $self->{to}->flush;
    return $self->ReadMessage(10);
}

# A human monitor command; its text output, or undef once QEMU is gone.
sub Monitor {
    my ($self, $command) = @_;
    my $reply = $self->Command(
        '{"execute":"human-monitor-command","arguments":{"command-line":"' . $command . '"}}');
    return undef unless defined $reply && $reply =~ /"return"\s*:\s*"((?:[^"\\]|\\.)*)"/;
    my $text = $1;
    $text =~ s/\\r//g;
    $text =~ s/\\n/\n/g;
    $text =~ s/\\t/\t/g;
    $text =~ s/\\u([0-9a-fA-F]{4})/chr(hex $1)/ge;
    $text =~ s/\\(.)/$1/g;
    return $text;
}

# Guest physical memory to a file, through QMP's own command.
sub SaveMemory {
    my ($self, $address, $size, $file) = @_;
    die "qemu: file name $file needs escaping\n" if $file =~ /["\\]/;
    my $reply = $self->Command(sprintf '{"execute":"pmemsave","arguments":{"val":%d,"size":%d,"filename":"%s"}}',
                               $address, $size, $file);
    return defined $reply && $reply =~ /"return"/;
}

sub ConsoleBytes {
    my ($self) = @_;
    open(my $fh, '<:raw', $self->{console}) or return '';
    local $/;
    my $data = <$fh>;
    return $data // '';
}

sub Reap {
    my ($self, $wait) = @_;
    return 1 if defined $self->{status};
    my $deadline = Now() + $wait;
    while (1) {
        my $r = waitpid($self->{pid}, WNOHANG);
        if ($r == $self->{pid}) { $self->{status} = $? >> 8; $self->{signal} = $? & 127; return 1; }
        return 0 if Now() >= $deadline;
        Sleep(0.02);
    }
}

# Waits for the run to end; returns { end => 'exit'|'halt'|'timeout', ... }.
sub Wait {
    my ($self, $timeout) = @_;
    my $deadline = Now() + $timeout;
    my $lastSize = -1;
    while (Now() < $deadline) {
        if ($self->Reap(0)) {
            return { end => 'exit', status => $self->{status}, console => $self->ConsoleBytes };
        }
        my $regs = $self->Monitor('info registers');
        if (!defined $regs) {
            $self->Reap(5);
            return { end => 'exit', status => $self->{status} // -1, console => $self->ConsoleBytes };
        }
        my $size = -s $self->{console} // 0;
        my ($halted) = $regs =~ /\bHLT=(\d)/;
        my ($efl) = $regs =~ /\bEFL=([0-9a-fA-F]+)/;
        my ($eip) = $regs =~ /\bEIP=([0-9a-fA-F]+)/;
        if (defined $halted && $halted && defined $efl && !(hex($efl) & 0x200) && $size == $lastSize) {
            return { end => 'halt', eip => hex($eip), efl => hex($efl), registers => $regs,
                     console => $self->ConsoleBytes };
        }
        $lastSize = $size;
        Sleep(0.1);
    }
    return { end => 'timeout', console => $self->ConsoleBytes };
}

sub Quit {
    my ($self) = @_;
    if (!$self->Reap(0)) {
        $self->Command('{"execute":"quit"}');
        if (!$self->Reap(5)) {
            kill 'KILL', $self->{pid};
            $self->Reap(5);
        }
    }
    local $SIG{PIPE} = 'IGNORE';
    close $self->{to};
    close $self->{from};
}

sub DESTROY {
    my ($self) = @_;
    if (defined $self->{pid} && !defined $self->{status}) {
        kill 'KILL', $self->{pid};
        waitpid($self->{pid}, 0);
    }
}

sub Hex { return join ' ', map { sprintf '%02x', $_ } unpack 'C*', $_[0]; }

# The whole of a file, as bytes; a test fails when it cannot be read.
sub Slurp {
    my ($file) = @_;
    open(my $fh, '<:raw', $file) or die "FAIL: cannot read $file: $!\n";
    local $/;
    my $data = <$fh>;
    return $data // '';
}

# Address and size of a symbol of an ELF file (nm -S), or undef.
sub SymbolRange {
    my ($elf, $symbol) = @_;
    open(my $nm, '-|', 'nm', '-S', '--defined-only', $elf) or return undef;
    while (<$nm>) {
        my ($addr, $size, $type, $name) = split;
        next unless defined $name && $name eq $symbol;
        close $nm;
        return (hex $addr, hex $size);
    }
    close $nm;
    return undef;
}

# What the board tests need before anything runs: QEMU and the simulator,
# which is built first when its build directory is there. Returns the QEMU
# to run; exits with SKIP when either is missing.
sub NeedQemuAndSimulator {
    my (%o) = @_;
    my $qemu = FindQemu($o{qemu});
    if (!$qemu) {
        print "SKIP: qemu-system-i386 not found (Debian package qemu-system-x86)\n";
        exit $SKIP;
    }
    if (!-x $o{sim} && $o{simBuild} && -f "$o{simBuild}/CMakeCache.txt") {
        print "building the simulator in $o{simBuild}\n";
        system('cmake', '--build', $o{simBuild}, '--target', 'linkinit-sim');
    }
    if (!-x $o{sim}) {
        print "SKIP: the simulator $o{sim} is not built (make build-host64, or set LINKINIT_SIM)\n";
        exit $SKIP;
    }
    return $qemu;
}

# The q35 machine of the board-in-memory image (firmware/board_main.cpp) for
# the block and window `linkinit-sim export-image` wrote to `export`: both
# loaded where the image looks, the words it reads at 0x00300000, RAM for all
# 256 buses (the image makes those above the window read all ones), the debug
# console into `console`. `devices` adds further -device arguments. Returns
# { base, windowSize, args }.
sub BoardMachine {
    my (%o) = @_;
    my ($kParamsAddress, $kHostImageAddress, $kParamsMagic) = (0x00300000, 0x00301000, 0x4D49424C);
    open(my $fh, '<:raw', "$o{export}/host.bin") or die "FAIL: cannot read $o{export}/host.bin: $!\n";
    read($fh, my $first, 4) == 4 or die "FAIL: $o{export}/host.bin is too short\n";
    close $fh;
    my $base = unpack 'V', $first;
    my $windowSize = -s "$o{export}/config.bin";
    die "FAIL: the window size $windowSize is not a multiple of 4\n" if $windowSize % 4;
    die sprintf("FAIL: the window at %08x overlaps the image's RAM\n", $base) if $base < 0x00400000;
    my $kFullWindow = 256 << 20;
    my $padSize = $windowSize < $kFullWindow ? $kFullWindow - $windowSize : 0;
    my $memoryMiB = int(($base + $windowSize + $padSize + 0xFFFFF) / 0x100000) + 8;
    my @devices = ('isa-debug-exit,iobase=0xf4,iosize=0x04',
                   "loader,file=$o{export}/host.bin,addr=$kHostImageAddress,force-raw=on",
                   "loader,file=$o{export}/config.bin,addr=$base,force-raw=on",
                   LoaderWords($kParamsAddress, $kParamsMagic, $windowSize, $padSize), @{ $o{devices} // [] });
    return { base => $base, windowSize => $windowSize, memoryMiB => $memoryMiB,
             args => ['-machine', 'q35', '-nodefaults', '-display', 'none', '-no-reboot', '-m', "${memoryMiB}M",
                      '-bios', $o{rom}, '-debugcon', "file:$o{console}", map { ('-device', $_) } @devices] };
}

# Loader devices that store 32-bit words from `address` up.
sub LoaderWords {
    my ($address, @values) = @_;
    return map { sprintf 'loader,addr=%d,data=%d,data-len=4', $address + 4 * $_, $values[$_] } 0 .. $#values;
}

# Runs a command, echoing it and its output; returns the output. Its exit
# status must be one of { status => [...] } (default 0), or the output must
# match { allow => qr/.../ }; a death by a signal is accepted only by allow.
sub RunEcho {
    my $o = ref $_[0] eq 'HASH' ? shift : {};
    my @cmd = @_;
    my @ok = @{ $o->{status} // [0] };
    print "+ @cmd\n";
    open(my $out, '-|', @cmd) or die "FAIL: @cmd: $!\n";
    local $/;
    my $text = <$out> // '';
    close $out;
    print $text;
    my $status = $? >> 8;
    my $expected = !($? & 127) && grep { $_ == $status } @ok;
    die "FAIL: @cmd: exit $status\n" unless $expected || (defined $o->{allow} && $text =~ $o->{allow});
    return $text;
}

sub HostOffset { return sprintf '+%03x', $_[0]; }

sub WindowOffset {
    my ($o) = @_;
    return sprintf '%02x:%02x.%x+%03x', $o >> 20, ($o >> 15) & 0x1F, ($o >> 12) & 7, $o & 0xFFF;
}

# "WHAT differs at N bytes: ..." (the first 16 named by `where`), or nothing.
sub CompareBytes {
    my ($what, $got, $want, $where) = @_;
    return "$what: " . length($got) . ' bytes, expected ' . length($want) unless length $got == length $want;
    return () if $got eq $want;
    my @diff;
    my $n = 0;
    for (my $page = 0; $page < length $want; $page += 4096) {
        next if substr($got, $page, 4096) eq substr($want, $page, 4096);
        my $end = $page + 4096 < length $want ? $page + 4096 : length $want;
        for my $i ($page .. $end - 1) {
            next if substr($got, $i, 1) eq substr($want, $i, 1);
            $n++;
            push @diff, sprintf('%s is %02x, expected %02x', $where->($i), ord substr($got, $i, 1),
                                ord substr($want, $i, 1)) if @diff < 16;
        }
    }
    return "$what differs at $n bytes: " . join('; ', @diff);
}

1;