#!/usr/bin/perl
# Lists texts that the user reads but that are not marked for translation: a
# string literal handed to something that shows it (a caption, a label, a
# tooltip, a message box, a balloon, an error thrown for the error box)
# outside _(), N_() or ngettext(). A heuristic: literals without a word in
# them (separators, formats), resource paths and the texts listed in the
# allow-list file are left alone.
# Usage: unmarked-texts.pl <allow-list> <folder>...
use strict;
use warnings;
use File::Find;

my ($allowFile, @dirs) = @ARGV;
my %allowed;
open(my $a, '<:encoding(UTF-8)', $allowFile) or die "$allowFile: $!";
while (<$a>) {
    chomp;
    next if /^\s*(#|$)/;
    $allowed{$_} = 1;
}

my $sinks = join('|', qw(
    setText setWindowTitle setToolTip setStatusTip setWhatsThis setPlaceholderText
    setTitle setLabelText setTabText setHeaderLabels showMessage addAction addMenu
    QLabel QPushButton QCheckBox QRadioButton QGroupBox QAction QMenu QToolButton
    Error CentredBox QMessageBox showException showBalloon startAlert Notice));
my $string = qr/"(?:[^"\\]|\\.)*"/;
my $paren = qr/(\((?:[^()"]++|$string|(?-1))*\))/;
my $found = 0;
binmode(STDOUT, ':encoding(UTF-8)');

my @files;
find(sub { push @files, $File::Find::name if /\.(cpp|h)$/ }, @dirs);
for my $file (sort @files) {
    open(my $f, '<:encoding(UTF-8)', $file) or die "$file: $!";
    local $/;
    my $code = <$f>;
    # Comments go; string literals stay as they are.
    $code =~ s{($string)|//[^\n]*|/\*.*?\*/}{defined $1 ? $1 : ' '}gse;
    while ($code =~ /\b(?:$sinks)\s*$paren/g) {
        my $args = $1;
        my $at = 1 + (substr($code, 0, $-[0]) =~ tr/\n//);
        # Marked texts and what is not shown go first.
        $args =~ s/\b(?:N_|_|ngettext|tr)\s*$paren//g;
        $args =~ s/\b(?:QIcon|setObjectName|QUrl|QKeySequence|property)\s*$paren//g;
        while ($args =~ /($string(?:\s*$string)*)/g) {
            my $literal = $1;
            my $text = join('', $literal =~ /"((?:[^"\\]|\\.)*)"/g);
            next unless $text =~ /\p{L}{2}/;     # no word: a separator or format
            next if $text =~ m{^(?::/|qrc:|https?:)};
            next if $allowed{$text};
            print "$file:$at: \"$text\"\n";
            $found = 1;
        }
    }
}
exit($found ? 1 : 0);
