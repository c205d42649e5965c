use XBase;
my @texts = ("first memo", "x" x 600, "", "short", "y" x 1500, "last one");
for my $v (3, 4, 5) {
  for my $memo ('dbt', 'fpt') {
    next if $memo eq 'fpt' && $v != 5;
    my $name = "pl_v$v" . ($memo eq 'fpt' ? 'f' : '');
    unlink "$name.dbf", "$name.dbt", "$name.fpt";
    my %opts = (name => "$name.dbf", field_names => ['NAME', 'NOTES'], field_types => ['C', 'M'],
                field_lengths => [10, 10], field_decimals => [0, 0], version => $v);
    $opts{memofile} = "$name.fpt" if $memo eq 'fpt';
    my $t = XBase->create(%opts) or do { print "v$v $memo create failed: ", XBase->errstr, "\n"; next };
    for my $i (0..$#texts) { $t->set_record($i, "r$i", $texts[$i]) or print "set failed ", $t->errstr, "\n"; }
    $t->update_record_hash(1, NOTES => "z" x 2000) or print "upd failed ", $t->errstr, "\n";
    $t->update_record_hash(3, NOTES => "tiny");
    $t->delete_record(2);
    $t->close;
    print "v$v $memo ok\n";
  }
}
