# hooks in @INC: code references, arrays led by one, objects with an INC method; the texts, handles and
# filter subs they give; the names files get; hooks that decline
BEGIN { push @INC, "../lib/fixtures"; }
sub located { return defined $_[0] ? $_[0] : "undef" }

# a code reference giving the text of a module
@hook_calls = ();
$text_hook = sub {
    my ($self, $name) = @_;
    push @hook_calls, $name;
    return unless $name eq "Hooked/Text.tmd";
    my $source = "package Hooked::Text;\nsub answer { 42 }\n\$file = __FILE__;\n1;\n";
    return \$source;
};
# one that declines everything, in front of it
$declined = 0;
$none_hook = sub { $declined++; return; };
$undef_hook = sub { $declined++; return undef; };
@INC = ($none_hook, $undef_hook, $text_hook, @INC);
$loaded = require Hooked::Text;
$text_hook_entry = $INC{"Hooked/Text.tmd"};
$declined_first = $declined;

# an array led by a code reference: the array and the name are its arguments
$array_args = "";
$array_hook = [ sub {
    my ($self, $name) = @_;
    return unless $name eq "Hooked/Array.tmd";
    $array_args = ref($self) . " " . $self->[1] . " " . $name;
    my $source = "package Hooked::Array; \$loaded = 1; 1;";
    return \$source;
}, "extra" ];
unshift @INC, $array_hook;
require Hooked::Array;

# an object: its INC method is called with the object and the name
package Loader;
sub new { my ($class, %names) = @_; return bless { %names }, $class }
# INC is a name of package main wherever it is written: the method is named in full
sub Loader::INC {
    my ($self, $name) = @_;
    return unless exists $self->{$name};
    my $source = $self->{$name};
    return \$source;
}
package main;
$object_hook = Loader->new("Hooked/Object.tmd" => "package Hooked::Object; sub from { 'object' } 1;");
unshift @INC, $object_hook;
require Hooked::Object;
$object_entry = $INC{"Hooked/Object.tmd"};

# a filter sub after the text: the text first, then each line the sub leaves in $_
@filter_lines = ("\$Hooked::Filter::second = 2;\n", "1;\n");
$filter_hook = sub {
    my ($self, $name) = @_;
    return unless $name eq "Hooked/Filter.tmd";
    my $source = "package Hooked::Filter;\n\$first = 1;\n";
    my $state = { next => 0 };
    return (\$source, sub {
        my ($zero, $st) = @_;
        return 0 if $st->{next} >= @filter_lines;
        $_ = $filter_lines[$st->{next}++];
        return 1;
    }, $state);
};
unshift @INC, $filter_hook;
require Hooked::Filter;

# a filter sub alone edits nothing but produces the whole text
$generator = sub {
    my ($self, $name) = @_;
    return unless $name eq "Hooked/Generated.tmd";
    my @lines = ("package Hooked::Generated;\n", "\$lines = 3;\n", "1;\n");
    return sub { return 0 unless @lines; $_ = shift @lines; return 1; };
};
unshift @INC, $generator;
require Hooked::Generated;

# a hook that records the file under a name of its own
$naming_hook = sub {
    my ($self, $name) = @_;
    return unless $name eq "Hooked/Named.tmd";
    $INC{$name} = "/virtual/Named.tmd";
    my $source = "package Hooked::Named; \$file = __FILE__; 1;";
    return \$source;
};
unshift @INC, $naming_hook;
require Hooked::Named;

# a hook's text that fails to compile, and one whose file is false
$bad_hook = sub {
    my ($self, $name) = @_;
    my $source = $name eq "Hooked/Bad.tmd" ? "sub {" : $name eq "Hooked/False.tmd" ? "0;" : return;
    return \$source;
};
unshift @INC, $bad_hook;
eval { require Hooked::Bad };
$bad_error = $@;
$bad_entry = located($INC{"Hooked/Bad.tmd"});
eval { require Hooked::False };
$false_error = $@;

# a name not found by any hook nor directory
$line_missing = __LINE__; eval { require Hooked::Missing };
$missing_error = $@;
# ./ names are offered to the hooks
$dot_hook = sub { my $source = "7;"; return $_[1] eq "./Dotted.tmd" ? \$source : () };
unshift @INC, $dot_hook;
$dotted = require "./Dotted.tmd";

# a tied @INC is searched through its methods
package TiedInc;
sub TIEARRAY { my ($class, @dirs) = @_; return bless [@dirs], $class }
sub FETCHSIZE { $sizes++; return scalar @{ $_[0] } }
sub FETCH { return $_[0][$_[1]] }
package main;
{
    my @saved = @INC;
    tie @INC, "TiedInc", "/nowhere", "../lib/fixtures";
    $tied_value = require Value;
    $tied_entry = $INC{"Value.tmd"};
    untie @INC;
    @INC = @saved;
}

$text_ref = sprintf("/loader/0x%x/Hooked/Text.tmd", $text_hook + 0);

@cases = (
    ["a code reference supplies the module", "$loaded " . Hooked::Text::answer(), "1 42"],
    ["hooks that return nothing or undef pass the search on", $declined_first, 2],
    ["the hook gets the name", $hook_calls[0], "Hooked/Text.tmd"],
    ["%INC records the hook", $text_hook_entry == $text_hook ? "the hook" : $text_hook_entry, "the hook"],
    ["the file is named after the hook", $Hooked::Text::file, $text_ref],
    ["an array's first element is the hook", $Hooked::Array::loaded, 1],
    ["it gets the array and the name", $array_args, "ARRAY extra Hooked/Array.tmd"],
    ["an object's INC method is called", Hooked::Object::from(), "object"],
    ["%INC records the object", ref $object_entry, "Loader"],
    ["a filter sub continues the text", "$Hooked::Filter::first $Hooked::Filter::second", "1 2"],
    ["a filter sub alone produces the text", $Hooked::Generated::lines, 3],
    ["a hook may name the file itself", "$INC{'Hooked/Named.tmd'} $Hooked::Named::file", "/virtual/Named.tmd /virtual/Named.tmd"],
    ["a hook's text that fails to compile", index($bad_error, "Compilation failed in require at ") > 0 ? 1 : $bad_error, 1],
    ["is marked failed in %INC", $bad_entry, "undef"],
    ["a hook's false file", index($false_error, "Hooked/False.tmd did not return a true value at ") == 0 ? 1 : $false_error, 1],
    ["hooks are listed in the message of a missing name",
        index($missing_error, "Can't locate Hooked/Missing.tmd in \@INC (\@INC contains: CODE(0x") == 0 ? 1 : $missing_error, 1],
    ["a ./ name is offered to the hooks", $dotted, 7],
    ["a tied \@INC is searched", "$tied_value $tied_entry", "8 ../lib/fixtures/Value.tmd"],
    ["its size comes from the tie", $TiedInc::sizes > 0 ? 1 : 0, 1],
);

require CaseTable;
CaseTable::run(@cases);
