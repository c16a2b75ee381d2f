<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BusySelect</name>
    <message>
        <source>Querying the database ...</source>
        <translation>正在查询数据……</translation>
    </message>
    <message>
        <source>Connecting to the database ...</source>
        <translation>正在连接数据库……</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>GuiInteraction</name>
    <message>
        <source>Look up - </source>
        <translation>查询 - </translation>
    </message>
    <message>
        <source>Search code or name</source>
        <translation>输入编号或名称查找</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>LineSheet</name>
    <message>
        <source>Lines of salesperson %1</source>
        <translation>业务员 %1 的明细</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>合计</translation>
    </message>
</context>
<context>
    <name>PeriodComparison</name>
    <message>
        <source>No comparison was chosen.</source>
        <translation>没有选择比较期间。</translation>
    </message>
    <message>
        <source>A comparison needs both bounds of the period.</source>
        <translation>比较需要起止年月都已填写。</translation>
    </message>
    <message>
        <source>A comparison needs a period of whole months.</source>
        <translation>比较需要以整月表示的期间。</translation>
    </message>
    <message>
        <source>A comparison needs a period that does not run backwards.</source>
        <translation>比较需要起始年月不晚于截止年月。</translation>
    </message>
    <message>
        <source>The period compared with would start before year 1.</source>
        <translation>比较的期间将早于公元 1 年。</translation>
    </message>
</context>
<context>
    <name>ReportOutput</name>
    <message>
        <source>Saved to %1</source>
        <translation>已保存到 %1</translation>
    </message>
</context>
<context>
    <name>ReportProgress</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Making page %1 ...</source>
        <translation>正在生成第 %1 页……</translation>
    </message>
    <message>
        <source>Page %1 of %2 ...</source>
        <translation>正在输出第 %1 页，共 %2 页……</translation>
    </message>
</context>
<context>
    <name>ReportReason</name>
    <message>
        <source>Exit codes: %1</source>
        <comment>the first exit code follows</comment>
        <translation>退出码：%1</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between two phrases of one exit code</comment>
        <translation>，</translation>
    </message>
    <message>
        <source>;</source>
        <comment>after the last phrase of an exit code</comment>
        <translation>；</translation>
    </message>
    <message>
        <source>.</source>
        <comment>after the last exit code</comment>
        <translation>。</translation>
    </message>
    <message>
        <source>done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>conditions refused by the report</source>
        <translation>报表不接受条件</translation>
    </message>
    <message>
        <source>no chart drawn</source>
        <translation>未画出图表</translation>
    </message>
    <message>
        <source>no basis chosen for the grid</source>
        <translation>未选择表格的排名依据</translation>
    </message>
    <message>
        <source>the user may not open the report&apos;s form</source>
        <translation>用户无权打开报表的窗体</translation>
    </message>
    <message>
        <source>no right to the output asked for</source>
        <translation>无权得到所要的输出</translation>
    </message>
    <message>
        <source>usage error (arguments, an unknown user)</source>
        <translation>用法错误（参数、未知的用户）</translation>
    </message>
    <message>
        <source>a conditions file or --set value the form does not take</source>
        <translation>窗体不接受的条件文件或 --set 值</translation>
    </message>
    <message>
        <source>an output on the open database, the conditions file, another output or a descriptor not handed in</source>
        <translation>输出指向打开的数据库、条件文件、另一项输出或未交给程序的描述符</translation>
    </message>
    <message>
        <source>database error</source>
        <translation>数据库错误</translation>
    </message>
    <message>
        <source>a time limit reached</source>
        <translation>达到时间限制</translation>
    </message>
    <message>
        <source>module not loaded or started</source>
        <translation>模块未能加载或启动</translation>
    </message>
    <message>
        <source>the module failed to make the report</source>
        <translation>模块未能生成报表</translation>
    </message>
    <message>
        <source>output file not written</source>
        <translation>输出文件未写成</translation>
    </message>
    <message>
        <source>sign-in refused (wrong or missing password)</source>
        <translation>登录被拒绝（密码错误或未给出）</translation>
    </message>
    <message>
        <source>the user may not deliver for others</source>
        <translation>该用户不得为他人分发</translation>
    </message>
    <message>
        <source>some copies delivered, not all</source>
        <translation>部分副本已分发，并非全部</translation>
    </message>
    <message>
        <source>no copy delivered</source>
        <translation>没有副本分发成功</translation>
    </message>
</context>
<context>
    <name>SignIn</name>
    <message>
        <source>Password of %1 for %2:</source>
        <translation>用户 %1 登录 %2 的密码：</translation>
    </message>
</context>
<context>
    <name>TQRPreview</name>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>First</source>
        <translation>首页</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>上页</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下页</translation>
    </message>
    <message>
        <source>Last</source>
        <translation>末页</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>适合宽度</translation>
    </message>
    <message>
        <source>Whole page</source>
        <translation>整页</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>Find next</source>
        <translation>查找下一个</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Export PDF</source>
        <translation>导出 PDF</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>第 %1 页，共 %2 页</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was not found.</source>
        <translation>未找到“%1”。</translation>
    </message>
</context>
<context>
    <name>TQuickRep</name>
    <message>
        <source>the margins, page header and page footer leave no room on the page</source>
        <translation>页面的边距、页眉和页脚之间没有打印区域</translation>
    </message>
</context>
<context>
    <name>TRPBaseFmt</name>
    <message>
        <source>Last page</source>
        <translation>末页</translation>
    </message>
    <message>
        <source>Continued</source>
        <translation>续下页</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>时间：</translation>
    </message>
    <message>
        <source>Page:</source>
        <translation>页次：</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>Made:</source>
        <translation>制表：</translation>
    </message>
</context>
<context>
    <name>TRPBaseGrid</name>
    <message>
        <source>Total</source>
        <translation>合计</translation>
    </message>
    <message>
        <source>Rows: %1</source>
        <translation>记录数：%1</translation>
    </message>
    <message>
        <source>%1 total: %2</source>
        <translation>%1合计：%2</translation>
    </message>
    <message>
        <source>This grid has no share column.</source>
        <translation>此表格没有占比列。</translation>
    </message>
    <message>
        <source>This grid has no summed value column for the others row.</source>
        <translation>此表格没有可合计的数值列，无法加其他行。</translation>
    </message>
    <message>
        <source>The whole of the figures is not known here.</source>
        <translation>此处无法得知全部数值的合计。</translation>
    </message>
    <message>
        <source>The whole of the figures was not asked for: the statement was stopped.</source>
        <translation>全部数值的合计未取得：查询已停止。</translation>
    </message>
    <message>
        <source>Others</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>Cumulative share</source>
        <translation>累计占比</translation>
    </message>
    <message>
        <source>Class</source>
        <translation>分类</translation>
    </message>
    <message>
        <source>A/B/C class</source>
        <translation>ABC 分类</translation>
    </message>
    <message>
        <source>Others row (top N)</source>
        <translation>其他行（前 N 名）</translation>
    </message>
    <message>
        <source>Previous value</source>
        <translation>上期值</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>增减</translation>
    </message>
    <message>
        <source>Change %</source>
        <translation>增减率</translation>
    </message>
    <message>
        <source>Previous rank</source>
        <translation>上期排名</translation>
    </message>
    <message>
        <source>Movement</source>
        <translation>名次变动</translation>
    </message>
    <message>
        <source>up %1</source>
        <translation>上升 %1</translation>
    </message>
    <message>
        <source>down %1</source>
        <translation>下降 %1</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>持平</translation>
    </message>
    <message>
        <source>new</source>
        <translation>新进</translation>
    </message>
    <message>
        <source>fell out</source>
        <translation>跌出</translation>
    </message>
    <message>
        <source>This grid has no summed value column to compare.</source>
        <translation>此表格没有可比较的合计数值列。</translation>
    </message>
    <message>
        <source>The period of these rows is not known here.</source>
        <translation>此处不知道这些行的期间。</translation>
    </message>
    <message>
        <source>The comparison was not made: the statement was stopped.</source>
        <translation>比较未完成：查询已被中止。</translation>
    </message>
    <message>
        <source>No comparison</source>
        <translation>不比较</translation>
    </message>
    <message>
        <source>With the previous period</source>
        <translation>与上期比较</translation>
    </message>
    <message>
        <source>With the same months a year earlier</source>
        <translation>与去年同期比较</translation>
    </message>
    <message>
        <source>List those who fell out of the top N</source>
        <translation>列出跌出前 N 名者</translation>
    </message>
</context>
<context>
    <name>TRPBaseOpt</name>
    <message>
        <source>preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>export</source>
        <translation>输出</translation>
    </message>
    <message>
        <source>%1 runs backwards: %2 ~ %3.</source>
        <translation>%1的范围前后颠倒：%2 ~ %3。</translation>
    </message>
    <message>
        <source>No rows for these conditions.</source>
        <translation>没有符合这些条件的数据。</translation>
    </message>
    <message>
        <source>The report&apos;s conditions have no period.</source>
        <translation>报表的条件中没有期间。</translation>
    </message>
    <message>
        <source>There is no run to compare.</source>
        <translation>没有可比较的查询结果。</translation>
    </message>
    <message>
        <source>There is no chart to compare.</source>
        <translation>没有可比较的图表。</translation>
    </message>
</context>
<context>
    <name>TRPDetailFmt</name>
    <message>
        <source>-- End --</source>
        <translation>-- 完 --</translation>
    </message>
</context>
<context>
    <name>TRPLinesWindow</name>
    <message>
        <source>CSV</source>
        <translation>CSV</translation>
    </message>
    <message>
        <source>Export the lines as CSV</source>
        <translation>明细输出为 CSV</translation>
    </message>
    <message>
        <source>Excel</source>
        <translation>Excel</translation>
    </message>
    <message>
        <source>Export the lines as Excel (XLSX)</source>
        <translation>明细输出为 Excel (XLSX)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Close (Esc)</source>
        <translation>关闭（Esc）</translation>
    </message>
    <message>
        <source>Lines: %1</source>
        <translation>明细数：%1</translation>
    </message>
    <message>
        <source>%1 total: %2</source>
        <translation>%1合计：%2</translation>
    </message>
    <message>
        <source>(the grid shows %1: the lines were read after it)</source>
        <translation>（表格显示 %1：明细是在表格之后读取的）</translation>
    </message>
</context>
<context>
    <name>TfrmOLAPView</name>
    <message>
        <source>Save as PNG…</source>
        <translation>保存为 PNG…</translation>
    </message>
    <message>
        <source>Save as SVG…</source>
        <translation>保存为 SVG…</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>打印…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>%1 more not shown: the bars are the first %2 of %3 rows.</source>
        <translation>另有 %1 行未显示：图中为 %3 行中的前 %2 行。</translation>
    </message>
    <message>
        <source> %1 of them tie with the last bar.</source>
        <translation>其中 %1 行与最后一条并列。</translation>
    </message>
    <message>
        <source>the printer refused the job</source>
        <translation>打印机拒绝了打印</translation>
    </message>
    <message>
        <source>Pareto</source>
        <translation>帕累托</translation>
    </message>
    <message>
        <source>Cumulative share</source>
        <translation>累计占比</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>Cumulative share (%)</source>
        <translation>累计占比 (%)</translation>
    </message>
    <message>
        <source>No comparison</source>
        <translation>不比较</translation>
    </message>
    <message>
        <source>With the previous period</source>
        <translation>与上期比较</translation>
    </message>
    <message>
        <source>With the same months a year earlier</source>
        <translation>与去年同期比较</translation>
    </message>
    <message>
        <source>This chart has no conditions to compare.</source>
        <translation>此图表没有可比较的条件。</translation>
    </message>
    <message>
        <source>A year earlier</source>
        <translation>去年同期</translation>
    </message>
    <message>
        <source>Previous period</source>
        <translation>上期</translation>
    </message>
</context>
<context>
    <name>TfrmRadical</name>
    <message>
        <source>Code</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
</context>
</TS>
