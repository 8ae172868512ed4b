# input: data/passwd.txt
# switches: -F:
$7 !~ /nologin/ { print $1 }
